#include "host/database/SqliteDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "host/database/StoredRecord.h"
#include "matrix/ID.h"
#include "matrix/Vector.h"

namespace zdx {
namespace {

constexpr int applicationId = 0x5A445852;  // "ZDXR"
constexpr int layoutVersion = 1;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const char* kindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int get() const { return fd; }

 private:
  int fd;
};

// Whether `path` may be opened as a database file: it is missing (and will be created) or a
// regular file. Opened without blocking, so that a FIFO is found rather than waited on; the
// answer is "" or the reason for refusing. `writable` tells whether this process may write it.
std::string checkFileType(const std::string& path, bool& exists, bool& writable) {
  exists = false;
  writable = true;
  Descriptor probe(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (probe.get() < 0) {
    if (errno == ENOENT) return {};
    return std::strerror(errno);
  }
  exists = true;
  struct stat status {};
  if (::fstat(probe.get(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return std::string("it is ") + kindOfFile(status.st_mode);
  writable = ::access(path.c_str(), W_OK) == 0;
  return {};
}

// The file as an SQLite URI that reads it as it stands, for a file that this process can neither
// write nor keep the shared-memory file of WAL mode beside.
std::string immutableUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '/' ||
        c == '.' || c == '-' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 15];
    }
  }
  return uri + "?immutable=1";
}

// What is wrong with a file SQLite keeps beside the database in WAL mode ("-wal", the write-ahead
// log, and "-shm", its shared-memory index), or "" when it is missing or a regular file. Without
// this check SQLite's own answer ("disk I/O error", "unable to open database file") names neither.
std::string sideFileProblem(const std::string& path) {
  static const std::pair<const char*, const char*> sides[] = {{"-wal", "its write-ahead log"},
                                                              {"-shm", "its shared-memory index"}};
  for (const auto& [suffix, role] : sides) {
    const std::string side = path + suffix;
    struct stat status {};
    if (::lstat(side.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      return role + std::string(" ") + quoted(side) + " cannot be examined: " + std::strerror(errno);
    }
    if (S_ISREG(status.st_mode)) continue;
    const char* kind = S_ISLNK(status.st_mode) ? "a symbolic link" : kindOfFile(status.st_mode);
    return role + std::string(" ") + quoted(side) + " is " + kind +
           ", not a regular file; SQLite keeps that file beside the database: remove it or move it away";
  }
  return {};
}

// What tells whether another program changed a database file this process reads as it stands:
// the file's identity, size and modification time, the change counter in its header, and the
// same of its write-ahead log (its presence included).
struct FileSignature {
  struct Part {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    unsigned char header[32] = {};
    bool operator==(const Part&) const = default;
  };
  Part main, wal;
  bool operator==(const FileSignature&) const = default;
};

FileSignature::Part signatureOf(const std::string& path, std::size_t headerAt) {
  FileSignature::Part part;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return part;
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    part.present = true;
    part.device = status.st_dev;
    part.inode = status.st_ino;
    part.size = status.st_size;
    part.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    part.modifiedNanoseconds = status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode)) {
      [[maybe_unused]] const ssize_t got = ::pread(fd, part.header, sizeof part.header,
                                                   static_cast<off_t>(headerAt));
    }
  }
  ::close(fd);
  return part;
}

FileSignature signatureOf(const std::string& path) {
  // The database header from its change counter (offset 24) on; the log's whole header.
  return {signatureOf(path, 24), signatureOf(path + "-wal", 0)};
}

bool folderWritable(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::access(folder.c_str(), W_OK) == 0;
}

std::int64_t signedBits(std::uint64_t value) { return std::bit_cast<std::int64_t>(value); }
std::uint64_t unsignedBits(std::int64_t value) { return std::bit_cast<std::uint64_t>(value); }

// A record file name of the folder format: "v<tag>_<commit>.zdxrec" or "i<tag>_<commit>.zdxrec".
bool parseRecordName(const std::string& name, RecordKind& kind, int& sectionTag, int& commitTag) {
  static const std::string suffix = ".zdxrec";
  if (name.size() <= suffix.size() + 3) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  if (name[0] == 'v') {
    kind = RecordKind::doubles;
  } else if (name[0] == 'i') {
    kind = RecordKind::ints;
  } else {
    return false;
  }
  const std::string body = name.substr(1, name.size() - 1 - suffix.size());
  const auto parse = [](const std::string& text, int& value) {
    if (text.empty() || text.size() > 11) return false;
    std::size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size()) return false;
    long long number = 0;
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      number = number * 10 + (text[at] - '0');
    }
    if (text[0] == '-') number = -number;
    if (number < -2147483648LL || number > 2147483647LL) return false;
    value = static_cast<int>(number);
    // One spelling per number, so that two names cannot claim one record.
    return std::to_string(value) == text;
  };
  const std::size_t split = body.find('_', 1);
  if (split == std::string::npos) return false;
  return parse(body.substr(0, split), sectionTag) && parse(body.substr(split + 1), commitTag);
}

// Reads a record file of the folder format, refusing anything but a regular file no longer than
// the largest record. "" or the reason for refusing.
std::string readRecordFile(const std::string& path, RecordKind kind, std::vector<unsigned char>& bytes) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::strerror(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return std::string("it is ") + kindOfFile(status.st_mode);
  const auto longest = static_cast<off_t>(record_format::headerBytes + record_format::checksumBytes +
                                          entryBytes(kind) * SqliteDatabase::largestRecord);
  if (status.st_size > longest) return "it is longer than any record";
  bytes.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return {};
}

}  // namespace

// A prepared statement, kept for the life of the database; Use resets it and its bindings on
// every way out, so that no statement holds a read transaction open after its use.
class SqliteDatabase::Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    const int code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
    if (code != SQLITE_OK) {
      const std::string why = sqlite3_errmsg(db);
      sqlite3_finalize(handle);
      throw DatabaseError("cannot prepare a statement: " + why);
    }
  }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  class Use {
   public:
    explicit Use(Statement& statement) : s(statement.handle) {}
    ~Use() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* operator*() const { return s; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(s, index, value); }
    void bindBlob(int index, const std::vector<unsigned char>& bytes) {
      // An empty blob is still a blob (not NULL), so that a record of no entries is stored.
      sqlite3_bind_blob(s, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                        static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    int step() { return sqlite3_step(s); }

   private:
    sqlite3_stmt* s;
  };

 private:
  sqlite3_stmt* handle = nullptr;
};

class SqliteDatabase::Channel : public DataChannel {
 public:
  explicit Channel(SqliteDatabase& database) : owner(database) {}

  bool isDatastore() const override { return true; }
  int setUpConnection() override { return ChannelResult::ok; }
  int transmitVector(int dbTag, int commitTag, const Vector& record, const void*) override {
    if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
    return owner.transmit(RecordKind::doubles, dbTag, commitTag, record.data, record.size);
  }
  int receiveVector(int dbTag, int commitTag, Vector& record, const void*) override {
    if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
    return owner.receive(RecordKind::doubles, dbTag, commitTag, record.data, record.size);
  }
  int transmitID(int dbTag, int commitTag, const ID& record, const void*) override {
    if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
    return owner.transmit(RecordKind::ints, dbTag, commitTag, record.data, record.size);
  }
  int receiveID(int dbTag, int commitTag, ID& record, const void*) override {
    if (!hasStorageFor(record.data, record.size)) return ChannelResult::badRecord;
    return owner.receive(RecordKind::ints, dbTag, commitTag, record.data, record.size);
  }

 private:
  SqliteDatabase& owner;
};

namespace {

// Opens SQLite's handle on `path`: read and write, or only read. A reader of WAL mode needs the
// shared-memory file beside the database. Where this process can make it neither and no WAL file
// is there, the file is read as it stands (immutable); such a reader looks at the file before
// each read and opens it afresh once another program changed it. "" or SQLite's reason.
std::string openHandle(const std::string& path, bool writable, sqlite3*& handle) {
  handle = nullptr;
  int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
              SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  std::string name = path;
  if (!writable && !folderWritable(path) && ::access((path + "-wal").c_str(), F_OK) != 0) {
    name = immutableUri(path);
    flags |= SQLITE_OPEN_URI;
  }
  const int code = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
  if (code == SQLITE_OK) return {};
  const std::string why = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
  sqlite3_close(handle);
  handle = nullptr;
  return why;
}

}  // namespace

// The state of the file when a read-only handle was opened on it.
struct SqliteDatabase::Signature {
  FileSignature value;
};

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const std::string& path, const Options& options) {
  if (path.empty()) throw DatabaseError("the database file name is empty");
  const auto refuse = [&](const std::string& why) {
    return DatabaseError("cannot open the database file " + quoted(path) + ": " + why);
  };
  bool exists = false;
  bool writable = true;
  if (const std::string why = checkFileType(path, exists, writable); !why.empty()) throw refuse(why);
  if (const std::string why = sideFileProblem(path); !why.empty()) throw refuse(why);

  // Taken before the handle is opened: a change in between makes one needless reopening, never a
  // missed one.
  const FileSignature before = writable ? FileSignature() : signatureOf(path);
  sqlite3* handle = nullptr;
  if (const std::string why = openHandle(path, writable, handle); !why.empty()) {
    const std::string side = sideFileProblem(path);
    throw refuse(side.empty() ? why : side);
  }
  std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(path, handle, !writable));
  if (!writable) database->seen = std::make_unique<Signature>(Signature{before});
  database->busyTimeout = options.busyTimeoutMs;
  sqlite3_busy_timeout(handle, options.busyTimeoutMs);
  try {
    database->createOrCheckSchema();
    database->prepareStatements();
    if (options.checkIntegrity) {
      if (const std::string found = database->integrityProblem(); !found.empty()) {
        throw DatabaseError("the database file " + quoted(path) + " is damaged: " + found);
      }
    }
  } catch (const DatabaseError& failure) {
    // The text names the file already when it comes from here; SQLite's own reasons do not.
    const std::string text = failure.what();
    if (text.find(quoted(path)) != std::string::npos) throw;
    throw refuse(text);
  }
  return database;
}

SqliteDatabase::SqliteDatabase(std::string path, sqlite3* handle, bool readOnly)
    : file(std::move(path)), db(handle), readOnlyFile(readOnly), recordChannel(std::make_unique<Channel>(*this)) {}

void SqliteDatabase::closeHandle() noexcept {
  if (db != nullptr && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  for (RecordStatements& statements : perKind) statements = RecordStatements();
  insertCommit.reset();
  deleteCommit.reset();
  updateCommit.reset();
  selectCommits.reset();
  selectCommit.reset();
  sqlite3_close(db);
  db = nullptr;
}

SqliteDatabase::~SqliteDatabase() { closeHandle(); }

void SqliteDatabase::reopenIfChanged() {
  if (!seen || saving || reading) return;
  FileSignature now = signatureOf(file);
  if (db != nullptr && now == seen->value) return;
  // Another program saved (or replaced the file): what this handle holds, and for an immutable
  // open everything SQLite cached of the file, may be stale. The file is opened afresh.
  closeHandle();
  const auto failed = [this](const std::string& why) {
    return DatabaseError("cannot read " + quoted(file) + " again after another program changed it: " + why);
  };
  if (const std::string why = sideFileProblem(file); !why.empty()) throw failed(why);
  if (const std::string why = openHandle(file, false, db); !why.empty()) throw failed(why);
  sqlite3_busy_timeout(db, busyTimeout);
  try {
    createOrCheckSchema();
    prepareStatements();
  } catch (const DatabaseError& failure) {
    closeHandle();
    throw failed(failure.what());
  }
  seen->value = now;
}

std::string SqliteDatabase::reason(int code) const {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return "the file is busy: another program held it for more than " + std::to_string(busyTimeout) + " ms";
  }
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
    // A FIFO, folder or link put in place of the log or its index after the open.
    if (const std::string side = sideFileProblem(file); !side.empty()) return side;
  }
  if (primary == SQLITE_READONLY) return "the file is read-only";
  if (primary == SQLITE_IOERR || primary == SQLITE_FULL) {
    // SQLite's "disk I/O error" says nothing of the cause (a file size limit, a full disk).
    const int error = sqlite3_system_errno(db) != 0 ? sqlite3_system_errno(db) : lastSystemError;
    if (error != 0) {
      return std::string(sqlite3_errmsg(db)) + " (" + std::strerror(error) + ")";
    }
  }
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    return std::string("the file is damaged or no database (") + sqlite3_errmsg(db) + ")";
  }
  return sqlite3_errmsg(db);
}

void SqliteDatabase::fail(const std::string& what, int code) {
  const std::string why = reason(code);
  lastSystemError = 0;
  throw DatabaseError(what + " in " + quoted(file) + ": " + why);
}

void SqliteDatabase::execute(const char* sql, const char* what) {
  errno = 0;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    lastSystemError = sqlite3_system_errno(db) != 0 ? sqlite3_system_errno(db) : errno;
    fail(what, sqlite3_extended_errcode(db));
  }
}

void SqliteDatabase::createOrCheckSchema() {
  // The first read of the file: a file that is no database fails here.
  const auto pragmaInt = [this](const char* sql) {
    Statement statement(db, sql);
    Statement::Use use(statement);
    const int code = use.step();
    if (code != SQLITE_ROW) fail("cannot read the database", code);
    return sqlite3_column_int(*use, 0);
  };
  int application = pragmaInt("PRAGMA application_id");
  const int tables = pragmaInt("SELECT count(*) FROM sqlite_schema");
  if (application == 0 && tables == 0) {
    if (readOnlyFile) throw DatabaseError("the file is read-only and holds no section database");
    // WAL lets restores read while a save writes; set before the first table exists.
    execute("PRAGMA journal_mode=WAL", "cannot set up the database");
    execute("BEGIN IMMEDIATE", "cannot set up the database");
    try {
      // Another program may have set the file up meanwhile.
      application = pragmaInt("PRAGMA application_id");
      if (application == 0 && pragmaInt("SELECT count(*) FROM sqlite_schema") == 0) {
        execute(
            "CREATE TABLE commits("
            "commit_tag INTEGER PRIMARY KEY, saved_at INTEGER NOT NULL, records INTEGER NOT NULL);"
            "CREATE TABLE records(key INTEGER PRIMARY KEY,"
            " entries INTEGER NOT NULL, checksum INTEGER NOT NULL, payload BLOB NOT NULL);"
            "CREATE TABLE id_records(key INTEGER PRIMARY KEY,"
            " entries INTEGER NOT NULL, checksum INTEGER NOT NULL, payload BLOB NOT NULL);"
            "PRAGMA application_id=1514428498;"
            "PRAGMA user_version=1;",
            "cannot set up the database");
        application = applicationId;
      }
      execute("COMMIT", "cannot set up the database");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  static_assert(applicationId == 1514428498);
  if (application != applicationId) throw DatabaseError("it is an SQLite file but no section database");
  if (pragmaInt("PRAGMA user_version") > layoutVersion) {
    throw DatabaseError("it was written by a newer program (layout " +
                        std::to_string(pragmaInt("PRAGMA user_version")) + ")");
  }
  if (!readOnlyFile) {
    execute("PRAGMA journal_mode=WAL", "cannot set up the database");
  }
  // A finished save is on the disk: the WAL is flushed at every commit.
  execute("PRAGMA synchronous=FULL", "cannot set up the database");
}

void SqliteDatabase::prepareStatements() {
  for (const RecordKind kind : {RecordKind::doubles, RecordKind::ints}) {
    const std::string table = kind == RecordKind::doubles ? "records" : "id_records";
    RecordStatements& statements = statementsFor(kind);
    statements.insert = std::make_unique<Statement>(
        db,
        ("INSERT OR REPLACE INTO " + table + "(key, entries, checksum, payload) VALUES(?1, ?2, ?3, ?4)").c_str());
    // The entries are read only when the stored count and length are the ones the target needs:
    // a record of another size is refused before anything is read or allocated for it.
    statements.select = std::make_unique<Statement>(
        db, ("SELECT entries, checksum, CASE WHEN entries = ?2 AND length(payload) = ?3 THEN payload END "
             "FROM " +
             table + " WHERE key = ?1")
                .c_str());
    statements.removeCommit = std::make_unique<Statement>(
        db, ("DELETE FROM " + table + " WHERE key BETWEEN ?1 AND ?2").c_str());
    statements.count = std::make_unique<Statement>(
        db, ("SELECT count(*) FROM " + table + " WHERE key BETWEEN ?1 AND ?2").c_str());
    statements.list = std::make_unique<Statement>(
        db, ("SELECT key, entries FROM " + table + " WHERE key BETWEEN ?1 AND ?2 ORDER BY key").c_str());
  }
  deleteCommit = std::make_unique<Statement>(db, "DELETE FROM commits WHERE commit_tag = ?1");
  insertCommit = std::make_unique<Statement>(
      db, "INSERT OR REPLACE INTO commits(commit_tag, saved_at, records) VALUES(?1, ?2, ?3)");
  updateCommit = std::make_unique<Statement>(
      db, "UPDATE commits SET saved_at = ?2, records = ?3 WHERE commit_tag = ?1");
  selectCommits = std::make_unique<Statement>(
      db, "SELECT commit_tag, saved_at, records FROM commits ORDER BY commit_tag");
  selectCommit = std::make_unique<Statement>(db, "SELECT 1 FROM commits WHERE commit_tag = ?1");
}

std::int64_t SqliteDatabase::keyOf(int commitTag, int sectionTag) {
  return static_cast<std::int64_t>(commitTag) * 4294967296LL +
         (static_cast<std::int64_t>(sectionTag) + 2147483648LL);
}

int SqliteDatabase::sectionOf(std::int64_t key) { return static_cast<int>((key & 0xffffffffLL) - 2147483648LL); }

void SqliteDatabase::deleteRecordsOf(int commitTag, const std::string& what) {
  for (RecordStatements& statements : perKind) {
    Statement::Use remove(*statements.removeCommit);
    remove.bind(1, keyOf(commitTag, -2147483647 - 1));
    remove.bind(2, keyOf(commitTag, 2147483647));
    if (const int code = remove.step(); code != SQLITE_DONE) fail(what, code);
  }
}

DataChannel& SqliteDatabase::channel() { return *recordChannel; }

void SqliteDatabase::beginSave(int commitTag) {
  if (saving || reading) throw DatabaseError("a save or restore of " + quoted(file) + " is still open");
  if (readOnlyFile) {
    throw DatabaseError("cannot save into " + quoted(file) + ": the file is read-only");
  }
  // The write lock is taken at once, so that two savers wait for each other here (up to the busy
  // timeout) rather than fail halfway.
  execute("BEGIN IMMEDIATE", ("cannot save commit " + std::to_string(commitTag)).c_str());
  try {
    deleteRecordsOf(commitTag, "cannot replace commit " + std::to_string(commitTag));
    Statement::Use add(*insertCommit);
    add.bind(1, commitTag);
    add.bind(2, static_cast<std::int64_t>(std::time(nullptr)));
    add.bind(3, 0);
    if (const int code = add.step(); code != SQLITE_DONE) fail("cannot record the commit", code);
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  saving = true;
  savingCommit = commitTag;
  savedRecords = 0;
}

void SqliteDatabase::finishSave() {
  if (!saving) throw DatabaseError("no save of " + quoted(file) + " is open");
  try {
    std::int64_t count = 0;
    for (RecordStatements& statements : perKind) {
      Statement::Use counting(*statements.count);
      counting.bind(1, keyOf(savingCommit, -2147483647 - 1));
      counting.bind(2, keyOf(savingCommit, 2147483647));
      if (const int code = counting.step(); code != SQLITE_ROW) fail("cannot count the records", code);
      count += sqlite3_column_int64(*counting, 0);
    }
    {
      Statement::Use update(*updateCommit);
      update.bind(1, savingCommit);
      update.bind(2, static_cast<std::int64_t>(std::time(nullptr)));
      update.bind(3, count);
      if (const int code = update.step(); code != SQLITE_DONE) fail("cannot record the commit", code);
    }
    execute("COMMIT", ("cannot save commit " + std::to_string(savingCommit)).c_str());
  } catch (...) {
    abandonSave();
    throw;
  }
  saving = false;
}

void SqliteDatabase::abandonSave() noexcept {
  if (db != nullptr && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  saving = false;
}

void SqliteDatabase::beginRead(int commitTag) {
  if (saving || reading) throw DatabaseError("a save or restore of " + quoted(file) + " is still open");
  reopenIfChanged();
  // The snapshot is fixed by the first read inside the transaction and held until finishRead.
  execute("BEGIN", ("cannot restore commit " + std::to_string(commitTag)).c_str());
  reading = true;
}

void SqliteDatabase::finishRead() noexcept {
  if (db != nullptr && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  reading = false;
}

int SqliteDatabase::transmit(RecordKind kind, int sectionTag, int commitTag, const void* values, int count) {
  if (!saving) {
    problem = "no save is open";
    return ChannelResult::notConnected;
  }
  if (commitTag != savingCommit) {
    problem = "the save is of commit " + std::to_string(savingCommit);
    return ChannelResult::unexpectedTags;
  }
  const StoredRecord stored = kind == RecordKind::doubles
                                  ? storedFormOf(sectionTag, commitTag, static_cast<const double*>(values), count)
                                  : storedFormOf(sectionTag, commitTag, static_cast<const int*>(values), count);
  Statement::Use insert(*statementsFor(kind).insert);
  insert.bind(1, keyOf(commitTag, sectionTag));
  insert.bind(2, stored.entries);
  insert.bind(3, signedBits(stored.checksum));
  insert.bindBlob(4, stored.payload);
  if (const int code = insert.step(); code != SQLITE_DONE) {
    problem = reason(sqlite3_extended_errcode(db));
    return ChannelResult::ioError;
  }
  ++savedRecords;
  if (recordHook) recordHook(savedRecords);
  return ChannelResult::ok;
}

int SqliteDatabase::receive(RecordKind kind, int sectionTag, int commitTag, void* target, int count) {
  if (count < 0 || count > largestRecord) return ChannelResult::badRecord;
  try {
    reopenIfChanged();
  } catch (const DatabaseError& failure) {
    problem = failure.what();
    return ChannelResult::ioError;
  }
  const std::size_t expected = static_cast<std::size_t>(count) * entryBytes(kind);
  Statement::Use select(*statementsFor(kind).select);
  select.bind(1, keyOf(commitTag, sectionTag));
  select.bind(2, count);
  select.bind(3, static_cast<std::int64_t>(expected));
  const int code = select.step();
  if (code == SQLITE_DONE) return ChannelResult::noRecord;
  if (code != SQLITE_ROW) {
    problem = reason(sqlite3_extended_errcode(db));
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB ? ChannelResult::corrupt
                                                                             : ChannelResult::ioError;
  }
  const std::int64_t entries = sqlite3_column_int64(*select, 0);
  const std::uint64_t checksum = unsignedBits(sqlite3_column_int64(*select, 1));
  if (entries != count) {
    // A stored count that no record can have is damage; any other is a record of another size.
    if (entries < 0 || entries > largestRecord) return ChannelResult::corrupt;
    return ChannelResult::wrongCount;
  }
  if (sqlite3_column_type(*select, 2) != SQLITE_BLOB) {
    problem = "the stored entries do not have the length their count gives";
    return ChannelResult::corrupt;
  }
  const auto* payload = static_cast<const unsigned char*>(sqlite3_column_blob(*select, 2));
  const auto length = static_cast<std::size_t>(sqlite3_column_bytes(*select, 2));
  const int result = kind == RecordKind::doubles ? decodeStored(sectionTag, commitTag, count, checksum, payload,
                                                                length, static_cast<double*>(target), count)
                                                 : decodeStored(sectionTag, commitTag, count, checksum, payload,
                                                                length, static_cast<int*>(target), count);
  if (result == ChannelResult::corrupt) problem = "the record's checksum does not hold";
  return result;
}

std::vector<CommitSummary> SqliteDatabase::commits() {
  reopenIfChanged();
  std::vector<CommitSummary> all;
  Statement::Use select(*selectCommits);
  int code = SQLITE_ROW;
  while ((code = select.step()) == SQLITE_ROW) {
    all.push_back(
        {sqlite3_column_int(*select, 0), sqlite3_column_int64(*select, 1), sqlite3_column_int64(*select, 2)});
  }
  if (code != SQLITE_DONE) fail("cannot list the commits", sqlite3_extended_errcode(db));
  return all;
}

std::vector<RecordSummary> SqliteDatabase::records(int commitTag) {
  reopenIfChanged();
  std::vector<RecordSummary> all;
  for (const RecordKind kind : {RecordKind::doubles, RecordKind::ints}) {
    Statement::Use select(*statementsFor(kind).list);
    select.bind(1, keyOf(commitTag, -2147483647 - 1));
    select.bind(2, keyOf(commitTag, 2147483647));
    int code = SQLITE_ROW;
    while ((code = select.step()) == SQLITE_ROW) {
      all.push_back({sectionOf(sqlite3_column_int64(*select, 0)), kind, sqlite3_column_int(*select, 1)});
    }
    if (code != SQLITE_DONE) fail("cannot list the records", sqlite3_extended_errcode(db));
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const RecordSummary& a, const RecordSummary& b) { return a.sectionTag < b.sectionTag; });
  return all;
}

bool SqliteDatabase::hasCommit(int commitTag) {
  reopenIfChanged();
  Statement::Use select(*selectCommit);
  select.bind(1, commitTag);
  const int code = select.step();
  if (code != SQLITE_ROW && code != SQLITE_DONE) fail("cannot read the commits", sqlite3_extended_errcode(db));
  return code == SQLITE_ROW;
}

bool SqliteDatabase::removeCommit(int commitTag) {
  if (saving || reading) throw DatabaseError("a save or restore of " + quoted(file) + " is still open");
  if (readOnlyFile) throw DatabaseError("cannot remove from " + quoted(file) + ": the file is read-only");
  const std::string what = "cannot remove commit " + std::to_string(commitTag);
  execute("BEGIN IMMEDIATE", what.c_str());
  bool found = false;
  try {
    {
      Statement::Use remove(*deleteCommit);
      remove.bind(1, commitTag);
      if (const int code = remove.step(); code != SQLITE_DONE) fail(what, code);
      found = sqlite3_changes(db) > 0;
    }
    deleteRecordsOf(commitTag, what);
    execute("COMMIT", what.c_str());
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return found;
}

ImportSummary SqliteDatabase::importFolder(const std::string& folder) {
  if (folder.empty()) throw DatabaseError("the folder name is empty");
  const auto refuse = [&](const std::string& why) {
    return DatabaseError("cannot import the folder " + quoted(folder) + ": " + why);
  };
  // The names first, sorted, so that the import is the same whatever order the folder lists them.
  std::map<std::tuple<int, int, int>, std::pair<std::string, RecordKind>> found;
  ImportSummary summary;
  {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) throw refuse(std::strerror(errno));
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      RecordKind kind{};
      int sectionTag = 0;
      int commitTag = 0;
      if (!parseRecordName(name, kind, sectionTag, commitTag)) {
        ++summary.skipped;
        continue;
      }
      found[{commitTag, sectionTag, static_cast<int>(kind)}] = {name, kind};
    }
    ::closedir(listing);
  }
  if (readOnlyFile) throw DatabaseError("cannot import into " + quoted(file) + ": the file is read-only");
  if (saving || reading) throw DatabaseError("a save or restore of " + quoted(file) + " is still open");
  std::set<int> commitTags;
  for (const auto& [key, entry] : found) commitTags.insert(std::get<0>(key));
  // One record at a time: each is read, checked and added before the next is read, so that a
  // folder of any size needs the memory of one record. All of them are one transaction: the first
  // that fails rolls the whole import back.
  execute("BEGIN IMMEDIATE", ("cannot import " + quoted(folder)).c_str());
  std::int64_t added = 0;
  try {
    for (const int commitTag : commitTags) {
      if (hasCommit(commitTag)) {
        throw refuse("the database already holds commit " + std::to_string(commitTag));
      }
    }
    std::map<int, std::int64_t> perCommit;
    std::vector<unsigned char> bytes;
    std::vector<double> doubles;
    std::vector<int> ints;
    for (const auto& [key, entry] : found) {
      const auto& [commitTag, sectionTag, kindCode] = key;
      const std::string path = folder + "/" + entry.first;
      if (const std::string why = readRecordFile(path, entry.second, bytes); !why.empty()) {
        throw refuse(entry.first + ": " + why);
      }
      // The entry count the header claims; the framed decoder then checks it against the length.
      int claimed = -1;
      if (bytes.size() >= record_format::headerBytes) {
        claimed = static_cast<int>(
            static_cast<std::uint32_t>(bytes[16]) | (static_cast<std::uint32_t>(bytes[17]) << 8) |
            (static_cast<std::uint32_t>(bytes[18]) << 16) | (static_cast<std::uint32_t>(bytes[19]) << 24));
      }
      int result = ChannelResult::corrupt;
      StoredRecord stored;
      if (claimed >= 0 && claimed <= largestRecord) {
        if (entry.second == RecordKind::doubles) {
          doubles.resize(static_cast<std::size_t>(claimed));
          result = decodeRecord(bytes.data(), bytes.size(), sectionTag, commitTag, doubles.data(), claimed);
          if (result == ChannelResult::ok) stored = storedFormOf(sectionTag, commitTag, doubles.data(), claimed);
        } else {
          ints.resize(static_cast<std::size_t>(claimed));
          result = decodeRecord(bytes.data(), bytes.size(), sectionTag, commitTag, ints.data(), claimed);
          if (result == ChannelResult::ok) stored = storedFormOf(sectionTag, commitTag, ints.data(), claimed);
        }
      }
      if (result != ChannelResult::ok) {
        throw refuse(
            entry.first + ": " +
            (result == ChannelResult::unexpectedTags ? "it holds the record of other tags" : "it is damaged"));
      }
      Statement::Use insert(*statementsFor(entry.second).insert);
      insert.bind(1, keyOf(commitTag, sectionTag));
      insert.bind(2, stored.entries);
      insert.bind(3, signedBits(stored.checksum));
      insert.bindBlob(4, stored.payload);
      if (const int code = insert.step(); code != SQLITE_DONE) fail("cannot import " + quoted(folder), code);
      ++perCommit[commitTag];
      ++added;
      if (recordHook) recordHook(added);
    }
    for (const auto& [commitTag, count] : perCommit) {
      Statement::Use add(*insertCommit);
      add.bind(1, commitTag);
      add.bind(2, static_cast<std::int64_t>(std::time(nullptr)));
      add.bind(3, count);
      if (const int code = add.step(); code != SQLITE_DONE) fail("cannot import " + quoted(folder), code);
    }
    execute("COMMIT", ("cannot import " + quoted(folder)).c_str());
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  summary.commits = static_cast<std::int64_t>(commitTags.size());
  summary.records = added;
  return summary;
}

std::string SqliteDatabase::integrityProblem() {
  Statement check(db, "PRAGMA quick_check(1)");
  Statement::Use use(check);
  const int code = use.step();
  if (code != SQLITE_ROW) return reason(sqlite3_extended_errcode(db));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(*use, 0));
  const std::string finding = text != nullptr ? text : "";
  return finding == "ok" ? std::string() : finding;
}

}  // namespace zdx
