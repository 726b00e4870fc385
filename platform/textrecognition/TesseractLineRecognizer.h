// One text line read by Tesseract's LSTM models, the script decided per line.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace norvale {

// Initialised Tesseract instances shared by all threads. Starting one takes 50–400 ms, so each model
// set keeps the instances it made; each holds 13–62 MiB, so beyond each set's first instance all sets
// together have but `extraLimit` more, started while the process has memory to spare. A page in one script reads its
// lines with its set's first instance and an extra side by side; an idle extra that only earlier images used makes way
// for another set's when no extra is left.
class TesseractInstances {
public:
    struct Lease;
    static TesseractInstances& shared();

    // Extras start only while the process holds less than `memoryCeiling` MiB; an idle one makes way
    // once more than `unusedImagesBeforeMakingWay` images have started since it was last used.
    TesseractInstances(int extraLimit, std::uint64_t unusedImagesBeforeMakingWay, double memoryCeiling);
    ~TesseractInstances();

    // An idle instance of `models`, made when none is idle and the limits allow, else waited for.
    // Throws TextRecognitionError when the models cannot be loaded.
    Lease acquire(const std::string& models);

    // Marks the start of reading another image: an idle extra counts the images it goes unused.
    void startImage();

    // The model sets that hold an instance, by name.
    std::vector<std::string> loadedModels();

private:
    struct Idle {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        bool extra = false;
        std::uint64_t image = 0; // the image it read last
    };
    struct Models {
        std::vector<Idle> idle;
        int made = 0;    // idle, lent or starting
        int waiting = 0; // threads waiting for one
    };
    void release(const std::string& models, std::unique_ptr<tesseract::TessBaseAPI> api, bool extra);
    // An idle extra that has gone unused long enough, taken out of its set; nullptr if none.
    std::unique_ptr<tesseract::TessBaseAPI> takeIdleExtraOfAnEarlierImage();

    const int extraLimit_;
    const std::uint64_t unusedImagesBeforeMakingWay_;
    const double memoryCeiling_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::map<std::string, Models> models_;
    int extras_ = 0;
    std::uint64_t image_ = 0;
};

// An instance held by one thread until the lease ends.
struct TesseractInstances::Lease {
    Lease(TesseractInstances& owner, std::string models, std::unique_ptr<tesseract::TessBaseAPI> api, bool extra);
    Lease(Lease&&) noexcept;
    ~Lease();
    tesseract::TessBaseAPI& operator*() const { return *api; }

    TesseractInstances* owner;
    std::string models;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool extra;
};

// Whether two readings of one line agree: at least two of the first one's characters, and at least
// half of them, come in the second one in the same order (spaces aside), Chinese characters compared
// in their Traditional forms.
bool readingsAgree(const std::string& first, const std::string& second);

// Whether `text` holds the characters of `part` (spaces aside) in order, not necessarily side by side.
bool holdsInOrder(const std::string& text, std::string_view part);

// Whether a reading by the model set `models` ("kor", "jpn"...) could agree with `first` (see
// readingsAgree) at all: each set's character list lacks whole scripts (the Korean model's holds no Han
// character, the Japanese model's no Hangul, the Chinese models' neither kana nor Hangul), and a
// reading shares none of those characters with `first`.
bool mayReadAlike(const std::string& models, const std::string& first);

// Reads line images with the shared instances; keeps nothing itself, so any thread may use it.
class TesseractLineRecognizer : public LineTextRecognizer {
public:
    // Reads the line with `preferredModels` first. Lines holding Han characters are read with the
    // Traditional model too; lines that read poorly are tried with Japanese and Korean as well. The
    // reading with the highest confidence wins.
    LineReading readLine(const PixelImage& line, const std::string& preferredModels) override;

    // Reads the line with `models` first, then as readLine
    // does with the others. `firstReading`, when given, is what another recogniser read in the line:
    // a reading that agrees with it (see readingsAgree) wins over those that do not.
    static LineReading readBest(const PixelImage& line, const std::string& models,
                                const LineReading* firstReading = nullptr);

    // Reads a line that is most likely Korean, or Japanese in kana alone (the PP-OCR model read nothing
    // of it): as Korean first, then as Japanese, each taken when sure (the Japanese one when it has
    // kana too), else as readLine does with `preferredModels`. `korean`, when given, is the Korean
    // model's reading of the line, made before.
    static LineReading readLikelyKorean(const PixelImage& line, const std::string& preferredModels,
                                        const LineReading* korean = nullptr);
    // Reads a line that is most likely Japanese with its kana unread: as Japanese first, taken when
    // that reading is sure and has kana, else as readLine does with `preferredModels`.
    // `readSurely`, when given: what another recogniser read surely of a part of the line; a reading
    // that holds its characters in order outranks one that does not, and is as sure.
    static LineReading readLikelyJapanese(const PixelImage& line, const std::string& preferredModels,
                                          const LineReading* readSurely = nullptr);

    // Reads the line with one model set ("eng+chi_sim", "jpn"...), no other tried.
    static LineReading readWith(const PixelImage& line, const std::string& models);

private:
    // `reading`, made by readWith with `models`, or the line read again larger with them where its
    // text is small, the reading doubtful and the larger reading fairly sure and clearly surer.
    static LineReading readEnlargedIfSurer(const PixelImage& line, const std::string& models, LineReading reading);

    // A model set read before the others, and whether its reading is taken at once.
    struct LeadingRead {
        const char* models;
        bool (*takesAtOnce)(const LineReading&);
    };
    // readBest, after each of `leading` in turn: a reading that its `takesAtOnce` accepts is taken at
    // once, another one is weighed with the others when its turn comes. `readAlready`: readings of
    // the line made before, by model set.
    static LineReading readInTurn(const PixelImage& line, const std::string& models, const LineReading* firstReading,
                                  std::initializer_list<LeadingRead> leading, const LineReading* readSurely = nullptr,
                                  std::map<std::string, LineReading> readAlready = {});
};

} // namespace norvale
