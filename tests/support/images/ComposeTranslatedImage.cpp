// Paints the patches of an image translation over the picture they were made for, so a person can see
// the result: ComposeTranslatedImage <picture.png> <out.png> < event-lines. It reads the JSON lines of
// an image translation command (the "done" line's blocks, else every "block" line) and draws each
// block's rendered patch where its unit-square rectangle (origin bottom-left) says.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::vector<json> patchesOf(const json& blocks) {
    std::vector<json> patches;
    for (const json& block : blocks)
        if (block.is_object() && block.contains("renderedPatch") && block["renderedPatch"].is_object())
            patches.push_back(block["renderedPatch"]);
    return patches;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ComposeTranslatedImage <picture.png> <out.png> < event-lines\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    std::vector<json> streamed;
    std::vector<json> finished;
    for (std::string line; std::getline(std::cin, line);) {
        json event = json::parse(line, nullptr, false);
        if (!event.is_object())
            continue;
        if (event.contains("block"))
            for (const json& patch : patchesOf(json::array({event["block"]})))
                streamed.push_back(patch);
        for (const json* holder : {&event, event.contains("response") ? &event["response"] : nullptr})
            if (holder != nullptr && holder->contains("blocks"))
                finished = patchesOf((*holder)["blocks"]);
    }
    const std::vector<json>& patches = finished.empty() ? streamed : finished;

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double width = picture.width();
    const double height = picture.height();
    for (const json& patch : patches) {
        QImage image;
        std::string base64 = patch.value("imageBase64", "");
        image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(base64)), "PNG");
        const json& rect = patch["normalizedRect"];
        if (image.isNull() || !rect.is_object())
            continue;
        QRectF target(rect.value("x", 0.0) * width, (1.0 - rect.value("y", 0.0) - rect.value("height", 0.0)) * height,
                      rect.value("width", 0.0) * width, rect.value("height", 0.0) * height);
        painter.drawImage(target, image);
    }
    painter.end();
    std::printf("%zu patches drawn\n", patches.size());
    return picture.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
