// The streamed-answer line reader: framing across cuts, UTF-8, CRLF, failures and the two policies.
#include "common/http/ServerSentEventReader.h"

#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvale {
namespace {

// Feeds byte chunks to the event reader and checks which payloads reach the handler, which error
// is kept and what body is stored. A reader is driven in a fixed order: the status if there is
// one, then chunks until one is refused, then finish, after which its error and body can be read.
// readChunks wraps that order and gathers the results here; tests about a throwing handler, a
// transport error or a real connection drive a reader themselves.
struct Collected {
    std::vector<std::string> payloads;
    std::exception_ptr error;
    std::string body;
};

// Feeds `chunks` to a fresh reader answering `status`, then finishes it without a transport error.
Collected readChunks(const std::vector<std::string>& chunks, std::optional<long> status = 200,
                     ServerSentEventPolicy policy = {}) {
    Collected collected;
    // The handler writes into the local result by reference, which works because the reader is
    // gone once this function returns.
    ServerSentEventReader reader([&](const std::string& payload) { collected.payloads.push_back(payload); }, policy);
    // Without a status the reader is never told of an answer, as when the transport ends before
    // one arrives.
    if (status)
        reader.receiveResponse(*status);
    for (const auto& chunk : chunks)
        if (!reader.consumeData(chunk))
            break;
    // Called even after a refused chunk. This step decides whether an unterminated last line is
    // still read.
    reader.finish(std::nullopt);
    collected.error = reader.error();
    collected.body = reader.body();
    return collected;
}

// One-byte chunks cut inside characters as well as lines: 你 takes three bytes in UTF-8 and so
// arrives in three chunks.
std::vector<std::string> everyByte(const std::string& stream) {
    std::vector<std::string> chunks;
    for (char byte : stream)
        chunks.emplace_back(1, byte);
    return chunks;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. In "a\nb" the match at 1 gives "a\r\nb" and the
    // next search starts at 3; starting at 2 would find the same line feed forever. `from` must
    // not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// An exception_ptr can only be examined by throwing it again. It must not be null here.
HttpError::Kind errorKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        return httpError.kind();
    } catch (...) {
        return HttpError::Kind::other;
    }
}

const std::string sampleStream = "event: message\n"
                                 ": a comment\n"
                                 "id: 7\n"
                                 "data: {\"text\":\"你好，世界\"}\n"
                                 "\n"
                                 "data:{\"text\":\"é and 😀\"}\n"
                                 "data:   spaced   \n"
                                 "\n"
                                 "data: [DONE]\n";

// Nine lines give four payloads. The event, id and comment lines give none, the space after the
// colon is optional, outer spaces are trimmed, and [DONE] is handed over like any other payload.
const std::vector<std::string> samplePayloads = {"{\"text\":\"你好，世界\"}", "{\"text\":\"é and 😀\"}", "spaced",
                                                 "[DONE]"};

TEST(ServerSentEventReader, GivesTheSamePayloadsWholeSplitAtEveryByteAndWithCRLF) {
    EXPECT_EQ(readChunks({sampleStream}).payloads, samplePayloads);
    EXPECT_EQ(readChunks(everyByte(sampleStream)).payloads, samplePayloads);
    std::string crlf = replaceAll(sampleStream, "\n", "\r\n");
    EXPECT_EQ(readChunks({crlf}).payloads, samplePayloads);
    // The hardest cut: carriage return and line feed arrive in different chunks, and the pair must
    // still end one line.
    EXPECT_EQ(readChunks(everyByte(crlf)).payloads, samplePayloads);
}

TEST(ServerSentEventReader, HandsOverEachDataLineSeparatelyAndAnEmptyPayloadForABareDataField) {
    // Consecutive data lines are not joined into one event, and no blank line is needed to release
    // them.
    EXPECT_EQ(readChunks({"data: a\ndata: b\ndata:\n"}).payloads, (std::vector<std::string>{"a", "b", ""}));
}

TEST(ServerSentEventReader, FailsOnALineThatIsNotUTF8AndStopsReading) {
    auto collected = readChunks({"data: one\ndata: \xff\xfe\ndata: three\n"});
    // "three" is missing although it came in the same chunk, so reading stops at the bad line
    // itself.
    EXPECT_EQ(collected.payloads, std::vector<std::string>{"one"});
    ASSERT_TRUE(collected.error);
    EXPECT_EQ(errorKind(collected.error), HttpError::Kind::cannotDecodeContentData);
}

TEST(ServerSentEventReader, SkipsLinesThatAreNotUTF8WhenThePolicySaysSo) {
    ServerSentEventPolicy policy;
    policy.skipInvalidUTF8Lines = true;
    policy.flushUnterminatedLastLine = false;
    auto collected = readChunks({"data: one\ndata: \xff\xfe\ndata: three\n"}, 200, policy);
    // Only the bad line is lost, and the lines around it are still delivered.
    EXPECT_EQ(collected.payloads, (std::vector<std::string>{"one", "three"}));
    EXPECT_FALSE(collected.error);
}

TEST(ServerSentEventReader, ReadsAnUnterminatedLastLineOnlyAfterA2xxAnswer) {
    EXPECT_EQ(readChunks({"data: a\ndata: tail"}, 200).payloads, (std::vector<std::string>{"a", "tail"}));
    // The finished line "a" is delivered even without a status; only the unterminated tail depends
    // on a 2xx answer.
    EXPECT_EQ(readChunks({"data: a\ndata: tail"}, std::nullopt).payloads, std::vector<std::string>{"a"});
    ServerSentEventPolicy noFlush;
    noFlush.flushUnterminatedLastLine = false;
    EXPECT_EQ(readChunks({"data: a\ndata: tail"}, 200, noFlush).payloads, std::vector<std::string>{"a"});
}

TEST(ServerSentEventReader, KeepsTheBodyOfAnErrorStatusWithoutCuttingLines) {
    // With status 401 the chunks are joined as they came, "data:" prefix included, so the caller
    // can read the error text.
    auto collected = readChunks({"data: {\"error\":", "\"nope\"}\n"}, 401);
    EXPECT_TRUE(collected.payloads.empty());
    EXPECT_EQ(collected.body, "data: {\"error\":\"nope\"}\n");
    // An error status is not an error of the reader; callers have to look at the status
    // themselves.
    EXPECT_FALSE(collected.error);
}

TEST(ServerSentEventReader, AHandlerFailureEndsTheChunkAndWinsOverTheLaterTransportError) {
    std::vector<std::string> seen;
    ServerSentEventReader reader([&](const std::string& payload) {
        seen.push_back(payload);
        if (payload == "bad")
            throw std::invalid_argument("handler refused");
    });
    reader.receiveResponse(200);
    EXPECT_FALSE(reader.consumeData("data: ok\ndata: bad\ndata: never\n"));
    // The refusal lasts: a chunk that comes after the failure is turned away without reaching the
    // handler.
    EXPECT_FALSE(reader.consumeData("data: later\n"));
    // A refused chunk makes the transport report a cancellation. That is only a consequence, so
    // the handler's own exception must be the one kept.
    reader.finish(HttpError(HttpError::Kind::cancelled, "cancelled"));
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "bad"}));
    EXPECT_THROW(std::rethrow_exception(reader.error()), std::invalid_argument);
}

TEST(ServerSentEventReader, KeepsTheTransportErrorWhenNoLineFailed) {
    ServerSentEventReader reader([](const std::string&) {});
    reader.receiveResponse(200);
    reader.consumeData("data: partial");
    reader.finish(HttpError(HttpError::Kind::timedOut, "The request timed out."));
    EXPECT_EQ(errorKind(reader.error()), HttpError::Kind::timedOut);
}

TEST(ServerSentEventReader, ReadsAStreamCutByTheServerInsideCharactersAndLines) {
    std::string stream = "data: 你好\r\n\r\ndata: 世界 😀\r\n\r\ndata: last";
    // The server sends the stream one byte at a time, 1 ms apart, so the cuts happen on a real
    // connection.
    nlohmann::json answer = {
        {"pieces", nlohmann::json::array({{{"text", stream}}})}, {"splitEvery", 1}, {"splitDelayMs", 1}};
    testing::LoopbackServer server(testing::LoopbackServer::singleRoute("POST", "/stream", {answer}));
    std::vector<std::string> payloads;
    ServerSentEventReader reader([&](const std::string& payload) { payloads.push_back(payload); });
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/stream");
    request.idleTimeoutSeconds = 5;
    // The test never calls finish, yet "last" has no line end and still arrives, so this call also
    // finishes the reader.
    streamServerSentEvents(request, reader);
    EXPECT_FALSE(reader.error());
    EXPECT_EQ(reader.statusCode(), 200);
    EXPECT_EQ(payloads, (std::vector<std::string>{"你好", "世界 😀", "last"}));
}

} // namespace
} // namespace norvale
