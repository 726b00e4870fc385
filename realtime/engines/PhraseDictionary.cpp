// The built-in phrase table. Keys are lower-case and written exactly as they must match.
#include "realtime/engines/PhraseDictionary.h"

#include "common/text/TextUtilities.h"

#include <utility>

namespace norvale {
namespace {

// A key must already have the form that translation() produces, trimmed and lower-case; an entry
// written "API key" would never be found. Punctuation counts, which is why "search by name" and
// "search by name..." are separate entries, and the three dots are ASCII full stops, not the
// single ellipsis character. Different keys may share a value, as "login", "log in" and "sign in"
// do.
constexpr std::pair<std::string_view, std::string_view> builtInPhrases[] = {
    {"settings", "设置"},
    {"account", "账户"},
    {"privacy", "隐私"},
    {"preferences", "偏好设置"},
    {"default workspace", "默认工作区"},
    {"api key", "API 密钥"},
    {"api keys", "API 密钥"},
    {"activity", "活动"},
    {"logs", "日志"},
    {"credits", "额度"},
    {"management", "管理"},
    {"keys", "密钥"},
    {"management keys", "管理密钥"},
    {"billing", "账单"},
    {"usage", "用量"},
    {"guardrails", "防护规则"},
    {"no guardrails", "无防护规则"},
    {"routing", "路由"},
    {"presets", "预设"},
    {"byok", "自带 API Key"},
    {"key", "密钥"},
    {"search by name", "按名称搜索"},
    {"search by name...", "按名称搜索..."},
    {"create and manage your api keys.", "创建和管理你的 API 密钥。"},
    {"dashboard", "仪表盘"},
    {"overview", "概览"},
    {"history", "历史记录"},
    {"projects", "项目"},
    {"workspace", "工作区"},
    {"members", "成员"},
    {"integrations", "集成"},
    {"plans", "套餐"},
    {"login", "登录"},
    {"log in", "登录"},
    {"sign in", "登录"},
    {"sign out", "退出登录"},
    {"ok", "好"},
    {"yes", "是"},
    {"no", "否"},
    {"on", "开"},
    {"off", "关"},
    {"cancel", "取消"},
    {"save", "保存"},
    {"saved", "已保存"},
    {"copy", "复制"},
    {"paste", "粘贴"},
    {"cut", "剪切"},
    {"rename", "重命名"},
    {"new", "新建"},
    {"create", "创建"},
    {"done", "完成"},
    {"edit", "编辑"},
    {"file", "文件"},
    {"view", "视图"},
    {"window", "窗口"},
    {"help", "帮助"},
    {"delete", "删除"},
    {"remove", "移除"},
    {"download", "下载"},
    {"upload", "上传"},
    {"search", "搜索"},
    {"find", "查找"},
    {"filter", "筛选"},
    {"home", "首页"},
    {"profile", "个人资料"},
    {"messages", "消息"},
    {"notifications", "通知"},
    {"security", "安全"},
    {"general", "通用"},
    {"advanced", "高级"},
    {"language", "语言"},
    {"about", "关于"},
    {"share", "分享"},
    {"subscribe", "订阅"},
    {"close", "关闭"},
    {"open", "打开"},
    {"next", "下一步"},
    {"back", "返回"},
    {"continue", "继续"},
    {"confirm", "确认"},
    {"retry", "重试"},
    {"loading", "加载中"},
    {"native push notifications", "原生推送通知"},
    {"no account required", "无需账号"},
    {"catch feedback before it becomes an app store review", "在反馈变成 App Store 评论前捕捉它"},
    {"user feedback gets scattered across app reviews, social posts, emails, and dms.",
     "用户反馈散落在应用评论、社交帖子、邮件和私信里。"},
    {"7 things i did to fix my unfocused, overstimulated brain", "我做了 7 件事，修复自己注意力涣散、过度刺激的大脑"},
    {"the fixes only worked after i named the thing that was breaking me",
     "只有在我说清楚到底是什么击垮了我之后，这些修复方法才真正起作用"},
    {"the replacement narrative is loud. the quiet one is already happening.",
     "取代一切的叙事很喧嚣，但安静的变化已经在发生。"},
    {"doing something worse.", "正在做更糟的事。"},
    {"the best content strategy is embarrassingly simple: show up, share...",
     "最好的内容策略简单到不好意思：持续出现，持续分享……"},
    {"we just crossed 10,000 users. here is every growth lever that actually worked...",
     "我们刚刚突破 10,000 名用户。这是每个真正有效的增长杠杆……"},
};

} // namespace

// The map is filled here once and no other method changes it, which is what lets several threads
// look up phrases without a lock. Each new object copies the whole table, so one instance is
// better kept than built per lookup.
PhraseDictionary::PhraseDictionary() {
    // Room for the whole table up front avoids rehashing while it is filled.
    translations_.reserve(std::size(builtInPhrases));
    // emplace keeps the first entry of a key: a repeated key further down the table is ignored
    // without an error, and size() is then smaller than the table.
    for (const auto& [key, value] : builtInPhrases)
        translations_.emplace(key, value);
}

std::optional<std::string> PhraseDictionary::translation(std::string_view text) const {
    // "  Sign In " becomes "sign in" and is found, while "Sign in!" is not. Blank text becomes an
    // empty key, which the table does not hold, so the answer is nullopt.
    const auto found = translations_.find(lowercased(trimWhitespace(text)));
    if (found == translations_.end())
        return std::nullopt;
    // The caller receives its own copy, which stays valid after the dictionary is gone.
    return found->second;
}

} // namespace norvale
