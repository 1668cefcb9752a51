/*
 * Examines the game in the current directory and gathers what is amiss as findings, which are then
 * written as text or JSON and decide the exit code. Checker::Run opens the folder, lists its names
 * and settles the game's user first, because the later checks read them. Record files that pass
 * the basic tests stay open in a table by role, with the number of countries kept beside them. The
 * last check walks the messages and spy groups in those open files against that number. A finding
 * does not stop the run, except when the folder itself cannot be opened.
 */
#include "gamefiles/check.h"

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/files/folder_file.h"
#include "common/files/game_lock.h"
#include "common/host/host_user.h"
#include "common/records/field_codec.h"
#include "common/records/file_names.h"
#include "common/records/spy_message_records.h"
#include "gamefiles/config_log_name.h"
#include "gamefiles/file_copy.h"
#include "gamefiles/findings.h"
#include "gamefiles/game_files.h"
#include "gamefiles/outcome.h"
#include "gamefiles/record_reader.h"
#include "gamefiles/shown_text.h"

namespace kvn {
namespace {

// The most records a record file may hold: its record numbers are 32-bit.
constexpr int64_t kMostRecords = 2147483647;
// The editors reach the countries by a 16-bit number.
constexpr int64_t kMostEditedCountries = 32767;
// Records named in a finding about records that point nowhere.
constexpr int kRecordsNamed = 5;

// The mail reader and the spy reader use this one buffer in turn; running both at once would have
// them overwrite each other's bytes. Being static, it takes no megabyte of stack.
uint8_t blocks[1 << 20];

std::string Number(int64_t n) { return std::to_string(n); }

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type: a mode of 0100644 is shown as 0644.
std::string Attributes(const HostFileInfo& info) {
  char text[64];
  std::snprintf(text, sizeof text, "owner %u, group %u, mode %04o", info.uid, info.gid,
                info.mode & 07777);
  return text;
}

std::string CodeText(ResultCode code) {
  return std::string(ResultCodeMeaning(code)) + " (code " + Number(code.value()) + ")";
}

// Records of one kind that point nowhere: how many, and the first few.
struct Nowhere {
  // Counts every record noted, not just the named ones, so that a message can give the full number
  // and add ", ..." when it exceeds kRecordsNamed.
  int64_t count = 0;
  std::string numbers;
  // The count goes up before the test, so the fifth record is still named and the sixth is not:
  // seven calls leave a count of 7 and five numbers in the text.
  void Note(int64_t record) {
    if (++count <= kRecordsNamed) numbers += (numbers.empty() ? "" : ", ") + Number(record);
  }
};

// Holds the state of one run, so Run is to be called once on an object: names_ and findings_ only
// grow, and the folder is closed at the end.
class Checker {
 public:
  std::vector<Finding> Run();

 private:
  // `file` is stored as given. Callers pass names from the disk through Shown first, since Add
  // does not do it for them.
  void Add(const char* code, Severity severity, const std::string& file,
           const std::string& message) {
    findings_.push_back({code, severity, file, message});
  }
  // The name the programs use for `name`, after a warning about its twins.
  std::string NameOf(const char* name);
  void CheckFolder();
  void CheckLock();
  void CheckRecordFile(const GameRoleInfo& role);
  void CheckDayFile();
  void CheckLeftovers();
  void CheckConfig();
  void CheckLog(std::string_view named, const FileOwner& owner);
  void CheckCountryNumbers();
  // To be called once a reading loop is over: Next gives nullptr at the end of the file and after
  // a failure alike, and only the reader's code tells them apart. A stop by the break key says
  // nothing about the file, so it adds no finding.
  void NoteUnread(const RecordReader& reader, const std::string& file) {
    if (reader.code() && reader.code() != kStoppedByBreak) {
      Add("unreadable", Severity::kError, file, "it cannot be read: " + CodeText(reader.code()));
    }
  }

  // Open from the start of Run to its end; names are looked up relative to its descriptor.
  GameFolder game_;
  // The user and group that record files are tested against and that the chown advice names. The
  // log is tested against the owner of KVNDAT.DAT as CheckConfig found it.
  FileOwner user_;
  // The folder's names as listed once at the start. The search for twins and for leftover restore
  // copies works on this list, not on the disk.
  std::vector<std::string> names_;
  std::vector<Finding> findings_;
  // The record files that could be read, open, by role.
  std::array<LookedAtName, 3> records_{};
  // Stays -1 until the player file has passed its checks, which makes CheckCountryNumbers do
  // nothing. 0 is a real count, that of an empty file, and then every country number points
  // nowhere.
  int64_t countries_ = -1;
};

// Looks through names_ for names that match but for letter case and are not the one OnDiskName
// chose. If KVNMAIL.DAT is chosen and kvnmail.dat is there too, the warning names the second. The
// chosen name is returned either way, so the caller goes on with it.
std::string Checker::NameOf(const char* name) {
  std::string_view wanted = name;
  // One dot at the end is dropped for the comparison only; OnDiskName is given the name as it
  // stands.
  if (!wanted.empty() && wanted.back() == '.') wanted.remove_suffix(1);
  const std::string used = OnDiskName(name);
  std::string others;
  for (const std::string& found : names_) {
    if (SameNameIgnoringCase(found, wanted) && found != used) {
      others += (others.empty() ? "" : ", ") + Shown(found);
    }
  }
  if (!others.empty()) {
    Add("name-twins", Severity::kWarning, Shown(used),
        "there is also " + others + ", which differs in letter case only; the programs use " +
            Shown(used) + ": rename or remove the other");
  }
  return used;
}

// 0005 is read (4) and search (1) for users who are neither the owner nor in the group. A mode of
// 0750 passes, while 0751, 0754 and 0755 each give the warning.
void Checker::CheckFolder() {
  if ((game_.info.mode & 0005) != 0) {
    Add("folder-open-to-others", Severity::kWarning, Shown(game_.path),
        "users outside the folder's owner and group may read or search it, so that any local "
        "user can read the game's files and hold its lock: chmod o-rwx " +
            Shown(game_.path));
  }
}

// Finds out whether the lock is held by trying to take it, and gives it back at once. It must not
// be kept during the slower checks, or a night started meanwhile would find the game busy because
// of this look.
void Checker::CheckLock() {
  GameLock lock;
  if (TryLockGame(lock) == GameLockState::kBusy) {
    Add("game-locked", Severity::kWarning, Shown(game_.path),
        "a program holds the game's lock now (a night, a backup or restore, initfiles, the "
        "editor while it writes a record, or flock): a night started now waits for it, and "
        "ends with 75 when it is not free within 10 minutes, or at once when the holder is "
        "another night, initfiles or a restore");
    return;
  }
  UnlockGame(lock);
}

// Works from the outside in: whether the name is there, what kind of thing it is, its links and
// rights, then its size. The first group of failures ends the check of this file, since nothing
// further can be said about it; it never ends the whole run. A file that gets through is left open
// in records_ for CheckCountryNumbers.
void Checker::CheckRecordFile(const GameRoleInfo& role) {
  const std::string name = NameOf(role.name);
  const std::string file = Shown(name);
  LookedAtName looked = LookAtName(game_.fd, name.c_str());
  if (looked.code == kFileNotFound) {
    Add("missing-file", Severity::kError, file,
        "it is missing: the next night fails (code 2) and no backup can be made; put a snapshot "
        "back with gamefiles restore (or, for a new game, run initfiles)");
    return;
  }
  if (looked.code) {
    Add("unreadable", Severity::kError, file,
        "it cannot be looked at: " + CodeText(looked.code) + "; mend that first");
    return;
  }
  if (looked.kind == NameKind::kLink) {
    Add("symbolic-link", Severity::kError, file,
        "it is a symbolic link, which the programs never write through and a backup refuses "
        "(code 5): put the file itself in its place");
    return;
  }
  if (looked.kind != NameKind::kRegular) {
    CloseLookedAt(looked);
    Add("not-a-file", Severity::kError, file,
        "it is not a plain file (a folder, a FIFO, a socket or a device): the programs refuse "
        "it (code 5); put the game's file in its place");
    return;
  }
  // From here on findings add up instead of returning, so one file can be reported as having
  // several names, being read-only and ending in a partial record, all in the same run.
  const HostFileInfo& info = looked.info;
  if (info.links > 1) {
    Add("several-names", Severity::kError, file,
        "it has " + Number(static_cast<int64_t>(info.links)) +
            " names (hard links): a change would reach them all, so the programs refuse to "
            "change it (code 5); make it a file of its own: cp -p " +
            file + " " + file + ".new && mv " + file + ".new " + file);
  }
  // Asks only whether the mode has a write bit at all; whether this particular user may read and
  // write the file is the separate question below.
  if (!info.write_bits) {
    Add("read-only", Severity::kError, file,
        "it has no write permission bit, so the next night refuses to change it (code 5): chmod "
        "u+w " +
            file + " once it may change again");
  }
  if (!HostUserMay(user_.uid, info, kHostMayRead | kHostMayWrite)) {
    Add("game-user-cannot-use", Severity::kWarning, file,
        "its " + Attributes(info) + " do not let the game's user (" + Number(user_.uid) +
            ", the owner of KVNDAT.DAT) read and write it: give it back to that user, "
            "chown " +
            Number(user_.uid) + ":" + Number(user_.gid) + " " + file);
  }
  // With records of 100 bytes, a file of 1050 bytes has a count of 10 and a partial of 50, and the
  // advice is to cut it to 10 * 100 = 1000 bytes. An empty file gives 0 and 0 and is not reported.
  const int64_t size = info.size;
  const int64_t partial = size % role.record_size;
  const int64_t count = size / role.record_size;
  if (partial != 0) {
    // The night appends its automatic messages behind the whole records, so
    // the first one takes the stray bytes' place.
    const char* action =
        role.role == GameRole::kPlayers
            ? "the next night ages the whole countries and then fails (code 100)"
        : role.role == GameRole::kMail
            ? "the next night writes its first automatic message over them, or, when it "
              "sends none, keeps the file as it is and fails (code 100)"
            : "the next night keeps it as it is and fails (code 100)";
    Add("partial-record", Severity::kError, file,
        "it ends in a partial record of " + Number(partial) + " byte" + (partial == 1 ? "" : "s") +
            " behind its " + Number(count) + " whole records of " + Number(role.record_size) +
            " bytes: " + action + "; cut them off: truncate -s " +
            Number(count * role.record_size) + " " + file);
  }
  // The larger limit is tested first, so a player file beyond both gets the error alone and not
  // the editor's warning as well.
  if (count > kMostRecords) {
    Add("too-many-records", Severity::kError, file,
        "it holds " + Number(count) + " records, more than the " + Number(kMostRecords) +
            " that a record number can name: the programs refuse it; put a snapshot back");
  } else if (role.role == GameRole::kPlayers && count > kMostEditedCountries) {
    Add("countries-beyond-editor", Severity::kWarning, file,
        "it holds " + Number(count) + " countries: those above " + Number(kMostEditedCountries) +
            " cannot be edited, and never lose a satellite, since no message can name them");
  }
  if (count > kMostRecords) {
    // Refused by the programs anyway; its records are not looked into.
    CloseLookedAt(looked);
    return;
  }
  // Only whole records count as countries, so a partial one at the end does not make its number
  // exist.
  if (role.role == GameRole::kPlayers) countries_ = count;
  // The open descriptor passes to records_ here, and Run closes it. The table has three places, so
  // the role of each file checked here must have a value from 0 to 2.
  records_[static_cast<size_t>(role.role)] = looked;
}

// Only what would keep the night from erasing the day file is reported. Its contents are not read,
// so the descriptor is closed right after the look, and the tests use the kind and mode already
// gathered.
void Checker::CheckDayFile() {
  const std::string name = NameOf(kDayFileName);
  const std::string file = Shown(name);
  LookedAtName looked = LookAtName(game_.fd, name.c_str());
  CloseLookedAt(looked);
  if (looked.kind == NameKind::kFolder || looked.kind == NameKind::kOther) {
    Add("day-file-in-the-way", Severity::kError, file,
        "it is not a plain file: the next night cannot erase it (code 5); remove it");
  } else if (looked.kind == NameKind::kRegular && !looked.info.write_bits) {
    Add("read-only", Severity::kError, file,
        "it has no write permission bit, so the next night refuses to erase it (code 5): chmod "
        "u+w " +
            file);
  }
}

// Covers two sorts of remains: the scrap copy, which has a fixed name, and restore copies, which
// are known by their ending and so are searched for in names_.
void Checker::CheckLeftovers() {
  const std::string scrap = OnDiskName(kScrapFileName);
  LookedAtName looked = LookAtName(game_.fd, scrap.c_str());
  CloseLookedAt(looked);
  // A link counts with a plain file here, unlike for the record files. What stands in the way is a
  // folder or a special file.
  if (looked.kind == NameKind::kRegular || looked.kind == NameKind::kLink) {
    Add("stale-scrap", Severity::kWarning, Shown(scrap),
        "a copy that a stopped night left; the file it was rebuilding is whole, and the next "
        "night removes it");
  } else if (looked.kind == NameKind::kFolder || looked.kind == NameKind::kOther) {
    Add("scrap-in-the-way", Severity::kError, Shown(scrap),
        "it is not a plain file: the next night cannot rebuild KVNMAIL.DAT and KVNSPY.DAT "
        "(code 5); remove it");
  }
  constexpr std::string_view kCopySuffix = ".restore";
  for (const std::string& name : names_) {
    // The name must be longer than the ending, so a file called just ".restore" is passed over.
    // For KVNMAIL.DAT.restore, 19 bytes long, the last 8 are compared, from position 11.
    if (name.size() <= kCopySuffix.size() ||
        name.compare(name.size() - kCopySuffix.size(), kCopySuffix.size(), kCopySuffix) != 0) {
      continue;
    }
    Add("restore-copy-left", Severity::kWarning, Shown(name),
        "a copy that a restore which did not finish left: restore the same snapshot again, or "
        "remove it");
  }
}

// Checks the file first and the name it holds after: each early return means that there is no
// usable log name, and CheckLog is then not called.
void Checker::CheckConfig() {
  const std::string name = NameOf(kConfigFileName);
  const std::string file = Shown(name);
  LookedAtName looked = LookAtName(game_.fd, name.c_str());
  if (looked.code == kFileNotFound) {
    Add("config-missing", Severity::kWarning, file,
        "it is missing: the editor only says \"Cant find KVNDAT.DAT!!!\", and the game's user is "
        "taken to be the owner of the game's folder; put the game's own back");
    return;
  }
  if (looked.code) {
    Add("unreadable", Severity::kError, file, "it cannot be looked at: " + CodeText(looked.code));
    return;
  }
  if (looked.kind != NameKind::kRegular) {
    CloseLookedAt(looked);
    Add(looked.kind == NameKind::kLink ? "symbolic-link" : "not-a-file", Severity::kError, file,
        std::string(looked.kind == NameKind::kLink ? "it is a symbolic link"
                                                   : "it is not a plain file") +
            ", which a backup refuses (code 5), so that no night runs after it: put the game's "
            "own file in its place");
    return;
  }
  // DigestOf is used for its reading: it passes the file's bytes to `reader`, which picks out the
  // log's name and notes the line ends. The digest itself is not used.
  ConfigLogNameReader reader;
  FileDigest read;
  const TransferFailure failed = DigestOf(looked.fd, read, &reader);
  // Copied out before the file is closed, because CheckLog judges the log by the rights of this
  // file's owner.
  const FileOwner owner{looked.info.uid, looked.info.gid};
  CloseLookedAt(looked);
  if (failed.code) {
    if (failed.code != kStoppedByBreak) {
      Add("unreadable", Severity::kError, file, "it cannot be read: " + CodeText(failed.code));
    }
    return;
  }
  // Must come before the test for an empty name: a file with LF alone also yields an empty name,
  // and the line ends are the cause to report. One CR anywhere is enough to pass this test.
  if (reader.SawLf() && !reader.SawCr()) {
    Add("config-lf-only", Severity::kWarning, file,
        "its lines end in LF alone, which the programs and the game read as one single line, so "
        "that its log's name is empty: end each line with CR LF");
    return;
  }
  if (reader.LogName().empty()) {
    Add("log-name-empty", Severity::kWarning, file,
        "its fourth line, the log's name, is empty: the editor's log actions then use the "
        "standard streams, and a backup holds no log");
    return;
  }
  CheckLog(reader.LogName(), owner);
}

// Everything here is a warning, not an error, so trouble with the log alone does not raise the
// exit code to 2.
void Checker::CheckLog(std::string_view named, const FileOwner& owner) {
  const std::string on_disk = OnDiskName(named);
  const std::string file = Shown(on_disk);
  // Both the name as configured and the name found on disk must be plain, since the lookup by
  // letter case may lead to a different spelling. The finding shows the configured one, which is
  // what has to be changed.
  if (!IsPlainLogName(named) || !IsPlainLogName(on_disk)) {
    Add("log-name-outside", Severity::kWarning, Shown(named),
        "the log's name in KVNDAT.DAT is no plain name of a file in the game's folder (it holds "
        "a folder, a backslash or a control byte, or names another of the game's files): a "
        "backup leaves the log out");
    return;
  }
  LookedAtName looked = LookAtName(game_.fd, on_disk.c_str());
  CloseLookedAt(looked);
  if (looked.code == kFileNotFound) {
    // A missing log is no finding in itself, as long as it can be made. Making it needs both write
    // and search permission on the folder, so the folder's attributes are tested here and not
    // those of a file.
    if (!HostUserMay(owner.uid, game_.info, kHostMayWrite | kHostMaySearch)) {
      Add("log-not-writable", Severity::kWarning, file,
          "the log is missing, and the owner of KVNDAT.DAT (" + Number(owner.uid) +
              ") may not make it in the game's folder: the editor's G and H refuse to (code 5)");
    }
    return;
  }
  if (looked.code) {
    Add("unreadable", Severity::kWarning, file,
        "the log cannot be looked at: " + CodeText(looked.code));
    return;
  }
  if (looked.kind != NameKind::kRegular) {
    Add("log-not-a-file", Severity::kWarning, file,
        std::string("the log is ") +
            (looked.kind == NameKind::kLink ? "a symbolic link" : "not a plain file") +
            ": the editor's G refuses to empty it, and a backup leaves it out");
    return;
  }
  // The two remaining tests are independent, and a log may fail both.
  if (looked.info.links > 1) {
    Add("several-names", Severity::kWarning, file,
        "the log has " + Number(static_cast<int64_t>(looked.info.links)) +
            " names (hard links): the editor's G refuses to empty it (code 5)");
  }
  if (!HostUserMay(owner.uid, looked.info, kHostMayWrite)) {
    Add("log-not-writable", Severity::kWarning, file,
        "the owner of KVNDAT.DAT (" + Number(owner.uid) + ") may not write the log (" +
            Attributes(looked.info) + "): the editor's G refuses to empty it (code 5)");
  }
}

// Needs the number of countries from the player file, so it runs after the record files have been
// checked. Mail and spies are each skipped when their file was not left open.
void Checker::CheckCountryNumbers() {
  if (countries_ < 0) return;
  // Countries are numbered from 1: with 40 of them, 1 and 40 exist, while 0, 41 and negative
  // numbers do not. The 16-bit number is widened for the comparison, so a count above 32767 does
  // no harm.
  const auto exists = [&](int16_t country) { return country >= 1 && country <= countries_; };
  LookedAtName& mail = records_[static_cast<size_t>(GameRole::kMail)];
  if (mail.fd >= 0) {
    Nowhere to, from;
    RecordReader reader(mail.fd, kMessageRecordSize, blocks, sizeof blocks);
    for (const uint8_t* bytes; (bytes = reader.Next()) != nullptr;) {
      MessageRecord message;
      // Copied into a record of its own instead of casting the pointer, since the buffer promises
      // no alignment or object of that type.
      std::memcpy(&message, bytes, sizeof message);
      const int16_t addressee = Load16(message.ToCountry);
      const int16_t sender = Load16(message.FromCountry);
      if (addressee == kDeletedAddressee) continue;  // it goes at the next night
      if (!exists(addressee)) to.Note(reader.records());
      // The automatic sender is let through for the sender only; the same number as addressee is
      // reported. One message can be noted on both sides.
      if (sender != kAutomaticSender && !exists(sender)) from.Note(reader.records());
    }
    const std::string file = Shown(OnDiskName(kMailFileName));
    NoteUnread(reader, file);
    if (to.count > 0) {
      Add("message-to-nowhere", Severity::kWarning, file,
          Number(to.count) + " message" + (to.count == 1 ? " is" : "s are") +
              " to a country that does not exist (record" + (to.count == 1 ? " " : "s ") +
              to.numbers + (to.count > kRecordsNamed ? ", ..." : "") +
              "): no country reads them; mark them deleted in the editor (F, addressee -1)");
    }
    if (from.count > 0) {
      Add("message-from-nowhere", Severity::kWarning, file,
          Number(from.count) + " message" + (from.count == 1 ? " is" : "s are") +
              " from a country that does not exist other than 0 (record" +
              (from.count == 1 ? " " : "s ") + from.numbers +
              (from.count > kRecordsNamed ? ", ..." : "") + "): mend the sender in the editor (F)");
    }
  }
  LookedAtName& spies = records_[static_cast<size_t>(GameRole::kSpies)];
  if (spies.fd >= 0) {
    Nowhere from, in;
    RecordReader reader(spies.fd, kSpyRecordSize, blocks, sizeof blocks);
    for (const uint8_t* bytes; (bytes = reader.Next()) != nullptr;) {
      SpyRecord spy;
      std::memcpy(&spy, bytes, sizeof spy);
      if (Load16(spy.NumberAlive) == kDeadGroup) continue;  // it goes at the next night
      if (!exists(Load16(spy.FromCountry))) from.Note(reader.records());
      if (!exists(Load16(spy.InCountry))) in.Note(reader.records());
    }
    const std::string file = Shown(OnDiskName(kSpyFileName));
    NoteUnread(reader, file);
    // Both findings differ only in code and wording, so one loop writes them. The tuples hold
    // pointers, so that the counts gathered above are read and not copied.
    for (const auto& [nowhere, code, where] : {std::tuple{&from, "spy-from-nowhere", "placed from"},
                                               std::tuple{&in, "spy-in-nowhere", "placed in"}}) {
      if (nowhere->count == 0) continue;
      Add(code, Severity::kWarning, file,
          Number(nowhere->count) + " spy group" + (nowhere->count == 1 ? " is " : "s are ") +
              where + " a country that does not exist (record" +
              (nowhere->count == 1 ? " " : "s ") + nowhere->numbers +
              (nowhere->count > kRecordsNamed ? ", ..." : "") +
              "): mend it in the editor (D), or set its spies alive to 0");
    }
  }
}

// The order matters: the list of names before the first NameOf, the user before the record files,
// and the record files before the country numbers. Returns the findings in the order the checks
// made them.
std::vector<Finding> Checker::Run() {
  if (const ResultCode code = OpenGameFolder(game_)) {
    Add("unreadable", Severity::kError, ".",
        "the game's folder cannot be opened: " + CodeText(code));
    return findings_;
  }
  (void)ForEachName(game_.fd, [&](const char* name) { names_.emplace_back(name); });
  user_ = GameUser(game_);
  CheckFolder();
  CheckLock();
  // Roles without a record size are not record files; the day file and the configuration have
  // checks of their own below.
  for (const GameRoleInfo& role : kGameRoles) {
    if (role.record_size > 0) CheckRecordFile(role);
  }
  CheckDayFile();
  CheckLeftovers();
  CheckConfig();
  CheckCountryNumbers();
  // Also goes over the places that were never filled, for files that were missing or refused.
  for (LookedAtName& looked : records_) CloseLookedAt(looked);
  CloseGameFolder(game_);
  return findings_;
}

}  // namespace

// The exit code is worked out from the same findings in both formats, so --json changes the
// writing and not the result.
int RunCheck(const CheckOptions& options, std::FILE* out) {
  Checker checker;
  const std::vector<Finding> findings = checker.Run();
  if (options.json) {
    WriteFindingsJson(out, findings);
  } else {
    WriteFindingsText(out, findings);
  }
  return CheckExitCode(findings);
}

}  // namespace kvn
