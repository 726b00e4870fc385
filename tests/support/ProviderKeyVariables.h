// Every environment variable the credential lookup reads, so tests can clear a developer's keys.
#pragma once

namespace norvale::testing {

inline const char* const providerKeyVariables[] = {
    "SILICONFLOW_API_KEY",      "NORVALE_SILICONFLOW_API_KEY", "DEEPL_API_KEY",
    "NORVALE_DEEPL_API_KEY",    "OPENAI_API_KEY",              "NORVALE_OPENAI_API_KEY",
    "OPENAPI_API_KEY",          "NORVALE_OPENAPI_API_KEY",     "ANTHROPIC_API_KEY",
    "CLAUDE_API_KEY",           "NORVALE_CLAUDE_API_KEY",      "OPENROUTER_API_KEY",
    "NORVALE_OPENROUTER_API_KEY", "YOUDAO_APP_KEY",            "NORVALE_YOUDAO_APP_KEY",
    "YOUDAO_APP_ID",            "NORVALE_YOUDAO_APP_ID",       "YOUDAO_API_KEY",
    "YOUDAO_APP_SECRET",        "NORVALE_YOUDAO_APP_SECRET",   "YOUDAO_API_SECRET",
    "NORVALE_YOUDAO_API_SECRET",
};

} // namespace norvale::testing
