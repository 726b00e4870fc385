// The health probe of a tier's llama-server, the one test both programs use to adopt a server.
#pragma once

namespace norvale {

// GET http://127.0.0.1:<port>/health with a 1-second limit. True only for a 2xx answer from a
// listener that belongs to this user (or whose owner cannot be read). Never fails.
bool isLocalServerHealthy(int port);

// The same probe without reading whose listener answers: for a server already found healthy, whose
// owner's verdict stands until a probe of it fails. No file work. Never fails.
bool isLocalServerAnswering(int port);

} // namespace norvale
