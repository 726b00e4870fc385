// Recognising echoed prompts, remarks on earlier answers and reasoning sentences in model output.
#include "realtime/engines/PromptEchoDetection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvale {
namespace {

struct GuardCase {
    const char* output;
    const char* source;
    bool expected;
};

TEST(PromptEchoDetectionTest, KeepsOnlyLettersMarksAndNumbers) {
    EXPECT_EQ(alphanumericsOnly("<NV_TEXT> return only, the Chinese_translation!"),
              "NVTEXTreturnonlytheChinesetranslation");
    EXPECT_EQ(alphanumericsOnly("仅返回：中文翻译。"), "仅返回中文翻译");
    EXPECT_EQ(alphanumericsOnly("e\u0301 ½ ٣ 💬"), "e\u0301½٣");
    EXPECT_EQ(alphanumericsOnly(""), "");
    EXPECT_EQ(alphanumericsOnly("\xFF"
                                "a"),
              "a");
}

TEST(PromptEchoDetectionTest, RecognisesLeakedPrompts) {
    const GuardCase cases[] = {
        // Instruction phrases, excused only by the row's short forms in the source.
        {"仅返回中文翻译。", "Hello world", true},
        {"仅返回中文翻译。", "Return only the first item", false},
        {"Return Only The Chinese Translation!", "Hello world", true},
        {"所有普通英文单词都要翻译", "Cat", true},
        {"All ordinary English words", "Use ordinary English words", false},
        {"Translate the user's English text into Simplified Chinese.", "Open the file", true},
        {"不要重复任何指令", "Do not repeat", true},
        {"不要重复任何指令", "Stop repeating any instructions", false},
        // Marker words.
        {"<NV_TEXT>你好</NV_TEXT>", "Hello", true},
        {"<NV_TEXT>你好</NV_TEXT>", "the nv_text tag", false},
        {"/no_think 你好", "Hello", true},
        // Remarks about an earlier answer.
        {"之前的翻译是错误的", "Hello", true},
        {"之前的翻译是错误的", "previous translation", false},
        {"之前的翻译很好", "Hello", false},
        // Direct instructions, reasoning and quoted sources, unless the source speaks of translating.
        {"请翻译以下内容", "Good morning", true},
        {"请翻译以下内容", "Translate this", false},
        {"Translate to Simplified Chinese", "Good morning", true},
        {"我需要将它翻译成中文", "Good morning", true},
        {"我需要将它翻译成中文", "Translate this page", false},
        {"将“早上好”翻译成中文", "Good morning", true},
        {"将\"早上好\"翻译成中文", "Good morning", true},
        {"将 “早上好” 翻译成中文", "Good morning", false},
        {"将“早上好”译好", "Good morning", false},
        // Ordinary translations and empty output.
        {"早上好", "Good morning", false},
        {"", "Hello", false},
        {"。！？", "Hello", false},
    };
    for (const GuardCase& example : cases)
        EXPECT_EQ(outputLeaksPrompt(example.output, example.source), example.expected)
            << example.output << " / " << example.source;
}

TEST(PromptEchoDetectionTest, HoldsBackPartialsThatMayBecomeEchoes) {
    const GuardCase cases[] = {
        {"", "hello", true},
        {"。", "hello", true},
        {"我", "hello", true},
        {"你好", "hello", false},
        {"我需要把原文翻译成中文吧", "hello", false},
        {"我需要将原文", "hello", true},
        {"请", "hello", true},
        // The beginning of a previous-translation phrase, anywhere at the end of the output.
        {"Hello, previ", "hi", true},
        {"你好之", "hi", true},
        {"上一次翻译是", "hi", true},
        {"Hello, previ", "the previous translation", false},
        {"Tree", "hi", true},
        {"Tree", "last translation", false},
        // The beginning of a long instruction phrase, unless the source excuses its row.
        {"仅返回", "hi", true},
        {"Return only th", "hi", true},
        {"Return only th", "return only what you need", false},
        {"Translate the", "Translate", true},
        // A source about translating ends the test after the instruction rows.
        {"我", "翻译", false},
        {"你好", "Translate", false},
    };
    for (const GuardCase& example : cases)
        EXPECT_EQ(mayBeginInstructionEcho(example.output, example.source), example.expected)
            << example.output << " / " << example.source;
}

TEST(PromptEchoDetectionTest, GivesTheSameAnswersFromManyThreadsAtFirstUse) {
    std::vector<std::thread> threads;
    std::vector<int> leaks(8, 0);
    for (std::size_t index = 0; index < leaks.size(); ++index) {
        threads.emplace_back([&leaks, index] {
            leaks[index] = outputLeaksPrompt("仅返回中文翻译", "Hello") + mayBeginInstructionEcho("之", "Hello");
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : leaks)
        EXPECT_EQ(count, 2);
}

} // namespace
} // namespace norvale
