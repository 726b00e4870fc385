// The sample screenshot: a light document pane, a dark side panel and a toolbar.
#include "tests/support/images/SampleScreenshot.h"

namespace norvale::testing {

// Builds the scene from fixed coordinates; nothing is drawn until renderScene gets it. Two running
// positions, y for the document pane and panelY for the side panel, are copied into each text as
// it is added, so changing one step shifts every later line of that column.
DrawnScene sampleScreenshotScene() {
    DrawnScene scene;
    scene.width = 1920;
    scene.height = 1080;
    // The document pane has no area of its own: it is this background showing between the toolbar
    // and the side panel.
    scene.background = QColor(246, 246, 243);
    const QColor ink(24, 24, 28);
    const QColor paleInk(235, 235, 240);
    const QColor accent(250, 214, 80);
    const QString sans = "Noto Sans CJK SC";
    const QString serif = "Liberation Serif";

    // Toolbar.
    scene.areas.push_back({QRect(0, 0, 1920, 72), QColor(52, 56, 64)});
    scene.texts.push_back({"File  Edit  View  Window  Help", 24, 22, 18, paleInk, sans});
    scene.texts.push_back({"文件 编辑 视图 窗口 帮助", 1500, 22, 18, paleInk, sans});

    // Document pane, light.
    int y = 110;
    scene.texts.push_back({"Quarterly Report on Regional Trade", 80, y, 40, ink, sans, true});
    y += 70;
    scene.texts.push_back({"季度区域贸易报告", 80, y, 36, ink, sans, true});
    y += 70;
    const char* body[] = {
        "Exports grew by twelve percent compared with the previous quarter.",
        "The largest gains came from machinery, textiles and electronics.",
        "出口额比上一季度增长了百分之十二。",
        "增长最多的是机械、纺织品和电子产品。",
        "Shipping costs fell slightly while port volumes reached a record.",
        "港口吞吐量创下新高，运输成本略有下降。",
        "The committee expects steady demand through the end of the year.",
        "委员会预计年底前需求将保持稳定。",
    };
    for (const char* line : body) {
        scene.texts.push_back({line, 80, y, 22, ink, sans});
        y += 40;
    }
    y += 16;
    const char* smallPrint[] = {
        "Figures are provisional and may be revised in the next release.",
        "数据为初步统计，可能在下次发布时修订。",
        "Contact the statistics office for the full tables and methods.",
        "完整表格和方法说明请联系统计办公室。",
    };
    // Starts at 586 with a tighter step of 28 for the 15-pixel font, and leaves y at 698.
    for (const char* line : smallPrint) {
        scene.texts.push_back({line, 80, y, 15, QColor(70, 70, 78), sans});
        y += 28;
    }
    y += 20;
    const char* serifLines[] = {
        "In the long run, trade follows the roads that people build.",
        "Good harbours make good neighbours, as the old saying goes.",
    };
    // The only lines in the serif family, at 718 and 762.
    for (const char* line : serifLines) {
        scene.texts.push_back({line, 80, y, 26, ink, serif});
        y += 44;
    }

    // Side panel, dark.
    scene.areas.push_back({QRect(1260, 72, 660, 1008), QColor(28, 32, 48)});
    int panelY = 120;
    scene.texts.push_back({"Notifications", 1300, panelY, 32, accent, sans, true});
    panelY += 64;
    scene.texts.push_back({"通知中心", 1300, panelY, 30, accent, sans, true});
    panelY += 64;
    const char* panel[] = {
        "Your download has finished.",
        "下载已完成。",
        "Meeting with the design team at three.",
        "三点与设计团队开会。",
        "Battery is fully charged.",
        "电池已充满。",
        "Two new messages from Lena.",
        "来自莉娜的两条新消息。",
        "System update available tonight.",
        "今晚有可用的系统更新。",
    };
    // Ten lines from 248 to 644, leaving panelY at 688.
    for (const char* line : panel) {
        scene.texts.push_back({line, 1300, panelY, 20, paleInk, sans});
        panelY += 44;
    }
    panelY += 20;
    // The smallest text in the scene, 14 pixels, in a dimmer colour than the lines above; the pair
    // sits at 708 and 736.
    scene.texts.push_back({"Settings and privacy", 1300, panelY, 14, QColor(190, 195, 210), sans});
    panelY += 28;
    scene.texts.push_back({"设置与隐私", 1300, panelY, 14, QColor(190, 195, 210), sans});
    return scene;
}

} // namespace norvale::testing
