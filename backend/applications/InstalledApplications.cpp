// Scanning desktop entries into the installed-applications list, and drawing their icons.
#include "backend/applications/InstalledApplications.h"

#include "common/text/TextUtilities.h"
#include "platform/desktopentries/BundleIdentifier.h"
#include "platform/desktopentries/DesktopEntry.h"
#include "platform/desktopentries/IconTheme.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QString>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace norvale {
namespace {

namespace fs = std::filesystem;

// The icon to draw when an entry names none that can be found.
constexpr std::string_view genericApplicationIcon = "application-x-executable";

struct Candidate {
    InstalledApplication record;
    DesktopEntry entry;
};

// The entry's name, else its file name without the extension.
std::string displayName(const DesktopEntry& entry) {
    std::string name = trimWhitespace(entry.name.value_or(""));
    if (name.empty())
        name = trimWhitespace(entry.path.stem().string());
    return name.empty() ? entry.path.stem().string() : name;
}

// Compares names the way the user's language sorts them, ignoring case; ties are broken by the
// bundle identifier's code points, so the order is total.
class NameOrder {
public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(sortingLocale(), status));
        if (U_FAILURE(status))
            collator_.reset();
        else
            collator_->setStrength(icu::Collator::SECONDARY);
    }

    bool operator()(const InstalledApplication& a, const InstalledApplication& b) const {
        int order = compareNames(a.name, b.name);
        if (order != 0)
            return order < 0;
        return a.bundleIdentifier < b.bundleIdentifier; // UTF-8 byte order is code-point order
    }

private:
    // The user's locale, except the POSIX locale that ICU takes for "C" and "C.UTF-8" (the default
    // when no locale is set): its collation puts every capital before every small letter, so the
    // language-neutral root order stands in for it.
    static icu::Locale sortingLocale() {
        const icu::Locale& locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX")
            return icu::Locale::getRoot();
        return locale;
    }

    int compareNames(const std::string& a, const std::string& b) const {
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            UCollationResult result = collator_->compareUTF8(a, b, status);
            if (U_SUCCESS(status))
                return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
        }
        std::string lowerA = lowercased(a), lowerB = lowercased(b);
        return lowerA < lowerB ? -1 : lowerA > lowerB ? 1 : 0;
    }

    std::unique_ptr<icu::Collator> collator_;
};

} // namespace

std::vector<InstalledApplication> installedApplications() {
    std::map<std::string, Candidate> byIdentifier; // key: the lower-cased bundle identifier
    // The entry of highest precedence speaks for its desktop-file id and the others with that id are
    // not read: a user's copy replaces the system's, and one marked Hidden or NoDisplay withdraws the
    // application even where another folder still has it.
    std::set<std::string> seenIds;
    for (const DesktopFileLocation& location : desktopFileLocations()) {
        if (!seenIds.insert(location.id).second)
            continue;
        std::optional<DesktopEntry> entry = readDesktopEntry(location.path, location.id);
        if (!entry || !entry->isApplication() || entry->hidden || entry->noDisplay)
            continue;
        std::string identifier = bundleIdentifier(*entry);
        if (identifier.empty())
            continue;
        Candidate candidate{{displayName(*entry), identifier, location.path.string(), std::nullopt}, *entry};
        std::string key = lowercased(identifier);
        auto held = byIdentifier.find(key);
        if (held == byIdentifier.end())
            byIdentifier.emplace(key, std::move(candidate));
        else if (graphemeCount(candidate.record.path) < graphemeCount(held->second.record.path))
            held->second = std::move(candidate);
    }

    std::vector<InstalledApplication> applications;
    applications.reserve(byIdentifier.size());
    for (auto& [key, candidate] : byIdentifier) {
        candidate.record.iconDataUrl = applicationIconDataURL(candidate.entry);
        applications.push_back(std::move(candidate.record));
    }
    NameOrder order;
    std::sort(applications.begin(), applications.end(), std::cref(order));
    return applications;
}

std::optional<std::string> applicationIconDataURL(const DesktopEntry& entry) {
    std::optional<fs::path> file;
    if (entry.icon)
        file = findIconFile(trimWhitespace(*entry.icon), applicationIconSize);
    if (!file)
        file = findIconFile(genericApplicationIcon, applicationIconSize);
    if (!file)
        return std::nullopt;
    QImage icon(QString::fromStdString(file->string()));
    if (icon.isNull())
        return std::nullopt;

    QImage canvas(applicationIconSize, applicationIconSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRectF(0, 0, applicationIconSize, applicationIconSize), icon);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG"))
        return std::nullopt;
    return "data:image/png;base64," + png.toBase64().toStdString();
}

} // namespace norvale
