#pragma once
// The lists as the console shows them while the plug-in runs: the published lists, newest first,
// with what the store keeps of each event's parties (a published item shows only the contacts
// the plug-in matched, so a participant known by a jid that no contact has would not show, nor
// be found by a search for that jid).
//
// Nothing is copied per command. The published lists are read through the host, which makes a
// view once per item; the events are put in order again only when the published lists changed;
// the stored parties are read from the file (read-only, through the store library) only when an
// event is listed that was not in the file when it was last read, or the file at the path is
// another one. Events this console recorded itself, whose every party the plug-in matched, need
// nothing from the file.
//
// Shell thread only.
#include "Event.h"
#include "StoredHistory.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace console {

class ListedHistory {
public:
    /// The published lists as they are now (ConsoleHost::published()).
    using PublishedSource = std::function<std::shared_ptr<const HistorySnapshot>()>;

    ListedHistory(PublishedSource published, std::string historyFile);

    /// Both lists, newest first, with their stored parties where the file has them.
    [[nodiscard]] HistoryListsRef lists();

    /// The console recorded this event and the plug-in matched a contact to every party given.
    /// What is noted stays bounded by what is listed: once it holds many more ids than the lists
    /// did when last looked at, the ids no longer published are forgotten.
    void noteAllMatched(std::int64_t id);
    /// Forgets what was read of the file: its events may be other ones now (a reset starts ids
    /// again; another process may have written it).
    void forgetStored();

    /// How often the file has been read so far.
    [[nodiscard]] std::uint64_t fileReads() const { return m_fileReads; }

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    /// Makes sure every listed event's id is known: read from the file or noted.
    void cover(const HistorySnapshot& published);
    /// Forgets the ids the published lists no longer hold.
    void forgetUnlisted();

    /// Ids noted beyond twice the listed ones before the unlisted are forgotten.
    static constexpr std::size_t kNotedSlack = 1024;

    PublishedSource m_published;
    const std::string m_historyFile;
    /// By event id; a null entry is an event whose stored parties are not needed or not to be had.
    StoredPartiesById m_stored;
    FileIdentity m_storedFrom;
    /// Changes whenever m_stored does.
    std::uint64_t m_storedVersion = 0;
    std::uint64_t m_fileReads = 0;
    /// Events in the published lists when they were last read here.
    std::size_t m_listedCount = 0;
    /// The published lists and stored version that m_lists was made from.
    std::shared_ptr<const HistorySnapshot> m_madeFrom;
    std::uint64_t m_madeWithVersion = 0;
    HistoryListsRef m_lists;
};

} // namespace console
