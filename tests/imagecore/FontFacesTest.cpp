// The installed faces behind the image core's font names: each name must reach a face of its own.
#include "imagecore/FontFaces.h"
#include "imagecore/GuiApplication.h"

#include <QFontInfo>
#include <QRawFont>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace norvale {
namespace {

// Checks the table of font names against the fonts installed on the machine. Each entry is looked
// up through fontconfig and through Qt, and the two answers must agree with the family and weight
// in the table. Further tests compare text widths between faces and try unknown names and unusable
// sizes. The suite first starts an offscreen Qt application, which Qt's font classes need.
class FontFaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGuiApplication(GuiPlatform::offscreen)); }
};

// The file fontconfig picks for a family at a weight, as Qt asks for it.
std::string fontconfigFile(const FontFace& face) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family));
    // Weights collapse to two: bold and heavier ask for bold, anything lighter for regular.
    FcPatternAddInteger(pattern, FC_WEIGHT, face.weight >= QFont::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // Both substitutions have to run before the match, since fontconfig expects a completed
    // pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // The returned path belongs to the match, so it is copied into the string before the match is
    // destroyed.
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
    FcChar8* family = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(family)), face.family) << "fontconfig fell back";
    }
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

// Qt's family names may carry the foundry: "Nimbus Sans [urw]".
std::string familyWithoutFoundry(const QString& family) {
    // Keeps the part before " [", so "Nimbus Sans [urw]" becomes "Nimbus Sans"; a name without a
    // bracket stays whole.
    return family.section(QStringLiteral(" ["), 0, 0).toStdString();
}

TEST_F(FontFaces, EveryNameResolvesToItsOwnFontFile) {
    std::set<std::string> files;
    for (const FontFace& face : fontFaces()) {
        SCOPED_TRACE(std::string(face.fontName));
        std::string file = fontconfigFile(face);
        EXPECT_FALSE(file.empty());
        files.insert(file);

        QFontInfo info(fontNamed(face.fontName, 32));
        EXPECT_EQ(familyWithoutFoundry(info.family()), face.family);
        EXPECT_EQ(info.bold(), face.weight >= QFont::Bold);
    }
    // The set drops duplicates, so two names reaching the same file make it smaller than the
    // table.
    EXPECT_EQ(files.size(), fontFaces().size());
}

TEST_F(FontFaces, TheSixStyleFacesSetTheSameTextAtSixDifferentWidths) {
    // Were the faces one face in disguise, every style estimate would tie.
    const QString text = QStringLiteral("Hamburgefonstiv");
    std::set<double> widths;
    for (const char* name : {"Helvetica", "Helvetica-Bold", "ArialNarrow", "ArialNarrow-Bold", "TimesNewRomanPSMT",
                             "TimesNewRomanPS-BoldMT"}) {
        QRawFont font = rawFontNamed(name, 32);
        ASSERT_TRUE(font.isValid()) << name;
        double width = 0;
        // The line's width is the sum of its glyph advances. Equal faces would give equal sums and
        // collapse in the set.
        for (const QPointF& advance : font.advancesForGlyphIndexes(font.glyphIndexesForString(text)))
            width += advance.x();
        widths.insert(width);
    }
    EXPECT_EQ(widths.size(), 6u);
}

TEST_F(FontFaces, UnknownNamesGetTheHelveticaFaceAndSizesStayUsable) {
    EXPECT_EQ(fontFaceNamed("NoSuchFace-Bold").fontName, "Helvetica");
    EXPECT_EQ(fontFaceNamed("SongtiSC-Bold").family, std::string("Noto Serif CJK SC"));
    // A QFont takes whole pixels, so 12.4 becomes 12, and the size is held between 1 and 4096,
    // with NaN giving 1. The raw font below keeps the fraction.
    EXPECT_EQ(fontNamed("Helvetica", 12.4).pixelSize(), 12);
    EXPECT_EQ(fontNamed("Helvetica", -3).pixelSize(), 1);
    EXPECT_EQ(fontNamed("Helvetica", std::nan("")).pixelSize(), 1);
    EXPECT_EQ(fontNamed("Helvetica", 1e12).pixelSize(), 4096);
    EXPECT_DOUBLE_EQ(rawFontNamed("Helvetica", 12.4).pixelSize(), 12.4);
}

} // namespace
} // namespace norvale
