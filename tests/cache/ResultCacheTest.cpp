/*
 * Tests the result cache against real SQLite files in temporary folders: what counts as the same
 * file, which rows come back for it, when rows go, how stores of lower schema versions are brought
 * up, and how a store that cannot be used turns the cache off. The usual course is to write
 * through a ResultCache in an inner block, whose end writes the pending rows, then to change a
 * file, the day or the store itself, and to open the store again or query it directly. The fault
 * cases are a table: each prepares a path, and one common body checks the warning, the misses and
 * the untouched bytes.
 */
#include "cache/ResultCache.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cache/CacheLocation.h"
#include "cache/CacheTestSupport.h"
#include "support/DiskFaults.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

using Identities = std::vector<std::optional<FileIdentity>>;

// Returns the path so that a file can be made inside an expression, as in Identity(MakeFile(...)).
std::string MakeFile(const std::string& path, const std::string& content = "content") {
    test::WriteFile(path, content);
    return path;
}

// For files that must exist: a missing one fails the test here, and the empty identity lets the
// test go on without reading an empty optional. Where a file may be gone, the tests call
// IdentityOf themselves.
FileIdentity Identity(const std::string& path) {
    std::optional<FileIdentity> identity = IdentityOf(path);
    EXPECT_TRUE(identity) << path;
    return identity.value_or(FileIdentity{});
}

// Sets the modification time to `seconds` past the epoch (the change time moves too).
void SetModified(const std::string& path, long seconds) {
    // The first entry is the access time, the second the modification time; the kernel sets the
    // change time itself, and no call here can put it back.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// One way to treat a file between two looks at it. The name also becomes the test's name, once its
// spaces are replaced.
struct IdentityCase {
    const char* name;
    // Changes the file `path` of folder `dir`; returns the path it has after.
    std::function<std::string(const std::string& path, const std::string& dir)> change;
    // Whether the identity after the change must equal the one before; a path that has no identity
    // any more counts as different.
    bool same;
};

// Runs once for each row of kIdentityCases, each time in a fresh folder.
class IdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTest, AnyChangeButNoneGivesAnotherIdentity) {
    test::TempDir dir;
    const std::string path = MakeFile(dir.File("a.jpg"));
    // A known time, so that a case can set the very same one again and leave the rest of the
    // identity to tell the files apart.
    SetModified(path, 1000);
    const FileIdentity before = Identity(path);
    const std::string after = GetParam().change(path, dir.Path());
    const std::optional<FileIdentity> now = IdentityOf(after);
    // An empty optional never equals a value, so a path for which IdentityOf gives nothing passes
    // as changed without a check of its own.
    EXPECT_EQ(now == before, GetParam().same);
}

const IdentityCase kIdentityCases[] = {
    {"unchanged", [](const std::string& path, const std::string&) { return path; }, true},
    {"touched",
     [](const std::string& path, const std::string&) {
         SetModified(path, 2000);
         return path;
     },
     false},
    {"same bytes written again, time set back",
     [](const std::string& path, const std::string&) {
         // The path and the size stay, and the next step restores the modification time, so this
         // case rests on the change time.
         MakeFile(path);
         SetModified(path, 1000);  // the change time still moves
         return path;
     },
     false},
    {"renamed",
     [](const std::string& path, const std::string& dir) {
         // A rename keeps the inode, the size and the modification time; the path is what differs.
         const std::string to = dir + "/b.jpg";
         std::rename(path.c_str(), to.c_str());
         return to;
     },
     false},
    {"replaced by a copy",
     [](const std::string& path, const std::string& dir) {
         // The copy is made while the old file still exists, so it cannot be given the old file's
         // inode. Path, size and modification time end up equal, and a check of those three alone
         // would take it for the old file.
         MakeFile(dir + "/new.jpg");
         SetModified(dir + "/new.jpg", 1000);
         std::rename((dir + "/new.jpg").c_str(), path.c_str());
         return path;
     },
     false},
    {"removed",
     [](const std::string& path, const std::string&) {
         std::remove(path.c_str());
         return path;
     },
     false},
    {"a folder in its place",
     [](const std::string& path, const std::string&) {
         // The name must be free first, as mkdir fails on an existing path.
         std::remove(path.c_str());
         ::mkdir(path.c_str(), 0700);
         return path;
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Changes, IdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name: "a folder in its place" becomes
                             // "a_folder_in_its_place".
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char may hold.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Each step sets a stronger rule while the weaker ones stay in force: an absolute XDG_CACHE_HOME
// is used, a relative one gives way to HOME, and a file named in the settings beats both.
TEST(CacheLocationTest, FollowsTheSettingsAndXdgCacheHome) {
    RunningSettings settings;
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    EXPECT_EQ(CacheFileOf(settings), "/somewhere/cache/velmora/cache.sqlite3");
    ::setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/user", 1);
    EXPECT_EQ(CacheFileOf(settings), "/home/user/.cache/velmora/cache.sqlite3");
    settings.cacheFile = "/elsewhere/store";
    EXPECT_EQ(CacheFileOf(settings), "/elsewhere/store");
    // The named file is still set, so this shows that turning the cache off wins over it; the
    // empty path stands for no store.
    settings.useCache = false;
    EXPECT_EQ(CacheFileOf(settings), "");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(CacheLocationTest, WaitForAnotherWriterIsThreeSecondsUnlessTheEnvironmentSetsIt) {
    ::unsetenv("VELMORA_CACHE_WAIT_MS");
    EXPECT_EQ(CacheWaitMs(), 3000);
    // Only a whole number from 0 up that fits is taken. "0" is a valid value and means no wait,
    // "2s" fails on its trailing letter, and 99999999999 is beyond a 32-bit int; each refused text
    // falls back to 3000 instead of being cut to a part that reads.
    for (const auto& [text, expected] :
         std::vector<std::pair<const char*, int>>{{"100", 100},
                                                  {"0", 0},
                                                  {"", 3000},
                                                  {"-5", 3000},
                                                  {"2s", 3000},
                                                  {"99999999999", 3000}}) {
        ::setenv("VELMORA_CACHE_WAIT_MS", text, 1);
        EXPECT_EQ(CacheWaitMs(), expected) << "[" << text << "]";
    }
    ::unsetenv("VELMORA_CACHE_WAIT_MS");
}

// `count` files of a library spread over `folders` folders, none on disk.
Identities LibraryFiles(std::size_t count, std::size_t folders) {
    // Optional entries, because the lookups take a list in which a file may have no identity; here
    // each entry has one.
    Identities files;
    for (std::size_t k = 0; k < count; ++k) {
        FileIdentity file;
        // With 97 folders, file 100 gets the path /library/3/100.jpg and the inode 101, so both
        // path and inode are different for each file.
        file.path = "/library/" + std::to_string(k % folders) + "/" + std::to_string(k) + ".jpg";
        file.device = 1;
        file.inode = k + 1;
        file.size = 1000;
        files.push_back(file);
    }
    return files;
}

// GoogleTest builds a new fixture for each test, so each has its own folder and store. No store
// exists until the test opens a ResultCache on the path.
class ResultCacheTest : public ::testing::Test {
  protected:
    std::string Store() const { return dir_.File("cache.sqlite3"); }
    // The content is the name, so pictures of different names hold different bytes. Calling it
    // again for a name writes the file anew and may change its identity.
    std::string Picture(const std::string& name) { return MakeFile(dir_.File(name), name); }
    // Reads over a connection of its own: rows still pending in an open ResultCache are not
    // counted, and a missing table gives -1.
    long long Count(const std::string& table) const {
        return test::QueryInteger(Store(), "SELECT count(*) FROM " + table);
    }

    test::TempDir dir_;
    // The settings the verdict tests store under; a lookup with a single field changed must find
    // nothing.
    const VerdictSettings settings_{20, 10, 1u << 30, 1u << 30};
};

TEST_F(ResultCacheTest, NewStoreHasTheSchemaInWalMode) {
    {
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        EXPECT_EQ(cache.Warning(), "");
    }
    // Asked after the cache has closed and over a plain SQLite connection, so the answers come
    // from the store itself and not from the state of the cache's connection.
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA user_version"), ResultCache::kSchemaVersion);
    // The mark by which a store is known as the cache's own; the fault cases below show databases
    // with another mark, or none, being refused.
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA application_id"), 0x564C4D52);
    // WAL mode is recorded in the file, so another connection sees it too. The comparison turns
    // the mode's name into 1 or 0, as QueryInteger reads integers only.
    EXPECT_EQ(test::QueryInteger(Store(), "SELECT journal_mode = 'wal' FROM pragma_journal_mode"),
              1);
    // A missing table would count as -1, so 0 shows both that the table exists and that it is
    // empty.
    for (const char* table : {"file", "comparison", "verdict_run", "excluded_pair", "meta",
                              "scaled_key", "pixel_summary"})
        EXPECT_EQ(Count(table), 0);
}

// A remembered exclusion is the two files in either order and never one file
// with itself; a restore forgets it, and so does a new file at either path.
// A store of version 2 gains the table.
TEST_F(ResultCacheTest, ExcludedPairsAreUnorderedAndGoWithTheirFiles) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    using Pairs = std::vector<std::pair<FileIdentity, FileIdentity>>;
    // Takes the identities at the moment of the call, so after b is rewritten the same paths give
    // another pair.
    const auto pair = [](const std::string& x, const std::string& y) {
        return std::pair{Identity(x), Identity(y)};
    };
    {
        ResultCache cache(Store());
        cache.RememberExcludedPair(Identity(a), Identity(b));
        // A file paired with itself is dropped without a warning; the lookup below answers false
        // for it.
        cache.RememberExcludedPair(Identity(c), Identity(c));
        cache.RememberExcludedPair(Identity(c), Identity(b));
        // One answer for each pair, in the order asked: (b,a) and (a,b) find the same row, (a,c)
        // was not stored, (c,c) was dropped, and (b,c) was stored as (c,b).
        EXPECT_EQ(cache.LookUpExcludedPairs(
                      Pairs{pair(b, a), pair(a, b), pair(a, c), pair(c, c), pair(b, c)}),
                  (std::vector<bool>{true, true, false, false, true}));
        // Named the other way round than it was stored: forgetting ignores the order too.
        cache.ForgetExcludedPair(Identity(b), Identity(c));
        EXPECT_EQ(cache.LookUpExcludedPairs(Pairs{pair(c, b), pair(b, a)}),
                  (std::vector<bool>{false, true}));
    }
    // Counted after the block, when the cache has written what was pending: of two stored pairs
    // one is left.
    EXPECT_EQ(Count("excluded_pair"), 1);

    // New bytes and a new time give b another identity under the same path.
    MakeFile(b, "written again");
    SetModified(b, 5000);
    {
        ResultCache cache(Store());
        // Writing an attribute for the new b replaces the old b's row, and the exclusion tied to
        // that row goes with it. The lookup would miss on the identity alone; the count after the
        // block shows that the row is really gone.
        cache.StoreAttribute(Identity(b), {16, 16, 1, 0});
        EXPECT_EQ(cache.LookUpExcludedPairs(Pairs{pair(a, b)}), std::vector<bool>{false});
    }
    EXPECT_EQ(Count("excluded_pair"), 0);

    // Turns the store into one of version 2 by hand: the table is dropped and the version number
    // set back, so the next opening has to make the table again.
    test::ExecuteSql(Store(), "DROP TABLE excluded_pair; PRAGMA user_version = 2");
    {
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        cache.RememberExcludedPair(Identity(a), Identity(c));
        EXPECT_EQ(cache.LookUpExcludedPairs(Pairs{pair(c, a)}), std::vector<bool>{true});
    }
    // The opening must also raise the version, or the same step would be due at each later one.
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA user_version"), ResultCache::kSchemaVersion);
}

TEST_F(ResultCacheTest, MakesTheDefaultFolderOnlyWhenAsked) {
    const std::string nested = dir_.File("a/b/cache.sqlite3");
    // Neither a nor a/b exists, and without createFolder a missing folder means no usable store.
    EXPECT_FALSE(ResultCache(nested).Usable());
    ResultCache::Options options;
    // Asked for, both missing levels are made, not just the last.
    options.createFolder = true;
    EXPECT_TRUE(ResultCache(nested, options).Usable());
}

TEST_F(ResultCacheTest, AttributesComeBackOnlyForTheSameFile) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    {
        ResultCache cache(Store());
        // The member left out of the braces takes its default.
        cache.StoreAttribute(Identity(a), {640, 480, 7234});
        cache.StoreAttribute(Identity(b), {0, 0, 0});  // could not be read
        cache.StoreAttribute(Identity(c), {16, 16, 100});
    }
    // Done between the two caches, so c's row was written for an identity the file no longer has.
    SetModified(c, 5);
    ResultCache cache(Store());
    const Identities files{Identity(a), Identity(b), Identity(c), std::nullopt};
    const std::vector<std::optional<CachedAttribute>> found = cache.LookUpAttributes(files);
    // Checked first because the next lines index into the result; it has one entry for each file
    // asked, found or not.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], (CachedAttribute{640, 480, 7234}));
    // Zeros are a stored answer, that the picture could not be read, and must come back as such;
    // an empty optional would have the file decoded again.
    EXPECT_EQ(found[1], (CachedAttribute{0, 0, 0}));
    EXPECT_EQ(found[2], std::nullopt);
    // An entry without an identity keeps its place, so the results still line up with the list.
    EXPECT_EQ(found[3], std::nullopt);
    // Misses are normal and raise no warning.
    EXPECT_EQ(cache.Warning(), "");
}

// Entries of several folders in any order, one of them listed twice, each
// find their own row: the same name in another folder is another file.
TEST_F(ResultCacheTest, AttributesComeBackForEntriesOfManyFoldersInAnyOrder) {
    std::filesystem::create_directories(dir_.File("x"));
    std::filesystem::create_directories(dir_.File("y"));
    const std::string xa = Picture("x/a.jpg");
    // Its path begins like that of x/a.jpg up to the extension, so a match on a part of the path
    // would mix the two up.
    const std::string xab = Picture("x/ab.jpg");
    const std::string ya = Picture("y/a.jpg");
    const std::string top = Picture("a.jpg");
    {
        ResultCache cache(Store());
        cache.StoreAttribute(Identity(xa), {16, 16, 1});
        cache.StoreAttribute(Identity(xab), {16, 16, 2});
        cache.StoreAttribute(Identity(ya), {16, 16, 3});
        cache.StoreAttribute(Identity(top), {16, 16, 4});
    }
    ResultCache cache(Store());
    // Neither sorted nor grouped by folder, with a gap in the middle and y/a.jpg at both ends: the
    // results must follow this order and not that of the rows.
    const Identities files{Identity(ya),  Identity(xab), std::nullopt,
                           Identity(top), Identity(xa),  Identity(ya)};
    const std::vector<std::optional<CachedAttribute>> found = cache.LookUpAttributes(files);
    const std::vector<std::optional<CachedAttribute>> expected = {
        CachedAttribute{16, 16, 3}, CachedAttribute{16, 16, 2}, std::nullopt,
        CachedAttribute{16, 16, 4}, CachedAttribute{16, 16, 1}, CachedAttribute{16, 16, 3}};
    EXPECT_EQ(found, expected);
    // A lookup adds no rows, not even for the file listed twice.
    EXPECT_EQ(Count("file"), 4);
}

TEST_F(ResultCacheTest, RowsOfChangedAndVanishedFilesGoUnlistedOnesStay) {
    // The four pictures cover the combinations of listed or not and changed or not.
    const std::string kept = Picture("kept.jpg");        // listed, unchanged
    const std::string touched = Picture("touched.jpg");  // listed, changed
    const std::string away = Picture("away.jpg");        // not listed, removed
    const std::string other = Picture("other.jpg");      // not listed, unchanged
    {
        ResultCache cache(Store());
        for (const std::string& path : {kept, touched, away, other}) {
            cache.StoreAttribute(Identity(path), {16, 16, 1});
        }
    }
    ASSERT_EQ(Count("file"), 4);
    SetModified(touched, 7);
    std::remove(away.c_str());
    {
        ResultCache cache(Store());
        // Lists only two of the four. The row of touched goes because its path now has another
        // identity, that of away because its file is missing on disk; other is not listed but
        // still there, so its row must survive a run over other pictures.
        cache.LookUpAttributes(Identities{Identity(kept), Identity(touched)});
    }
    EXPECT_EQ(Count("file"), 2);
    // Paths are stored as BLOBs, which SQLite never finds equal to text, hence the CAST. The names
    // are checked because a count of 2 alone could be the wrong two.
    EXPECT_EQ(
        test::QueryInteger(Store(), "SELECT count(*) FROM file WHERE CAST(path AS TEXT) IN ('" +
                                        kept + "', '" + other + "')"),
        2);
}

TEST_F(ResultCacheTest, VerdictsKeyOnBothFilesTheirOrderAndTheSettings) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    {
        ResultCache cache(Store());
        // Three files and two pairs that share b: once as the second file, once as the first.
        cache.StoreVerdict(Identity(a), Identity(b), settings_, true);
        cache.StoreVerdict(Identity(b), Identity(c), settings_, false);
        cache.StoreVerdict(Identity(a), Identity(a), settings_, true);  // one file: not stored
    }
    // One run for each first file, here a and b; the pair of a with itself left none.
    EXPECT_EQ(Count("verdict_run"), 2);
    ResultCache cache(Store());
    // The order in which verdicts come back is not part of the check, so both sides are compared
    // sorted.
    const auto sorted = [](std::vector<KnownVerdict> verdicts) {
        std::vector<std::tuple<std::size_t, std::size_t, bool>> rows;
        for (const KnownVerdict& v : verdicts) rows.emplace_back(v.first, v.second, v.match);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    using Rows = std::vector<std::tuple<std::size_t, std::size_t, bool>>;
    // The numbers are places in the list given: a is 0, b is 1, c is 2. The pair (0, 2) was not
    // stored and is simply absent, which is not the same as a stored no match.
    EXPECT_EQ(
        sorted(cache.LookUpVerdicts(Identities{Identity(a), Identity(b), Identity(c)}, settings_)),
        (Rows{{0, 1, true}, {1, 2, false}}));
    // Listed the other way round, the pictures would swap roles: no verdict.
    EXPECT_EQ(
        sorted(cache.LookUpVerdicts(Identities{Identity(c), Identity(b), Identity(a)}, settings_)),
        Rows{});
    // Each of the four differs from settings_ in one field, so a field left out of the key would
    // show up as a hit.
    for (VerdictSettings other :
         {VerdictSettings{21, 10, 1u << 30, 1u << 30}, VerdictSettings{20, 11, 1u << 30, 1u << 30},
          VerdictSettings{20, 10, 1u << 20, 1u << 30},
          VerdictSettings{20, 10, 1u << 30, 1u << 20}}) {
        EXPECT_EQ(sorted(cache.LookUpVerdicts(Identities{Identity(a), Identity(b)}, other)),
                  Rows{});
    }
    // A path listed twice is one file: never paired with itself.
    EXPECT_EQ(
        sorted(cache.LookUpVerdicts(Identities{Identity(a), Identity(a), Identity(b)}, settings_)),
        (Rows{{0, 2, true}, {1, 2, true}}));
    {
        // The same from the files' rows found once, which also serve the summaries.
        const Identities files{Identity(a), Identity(a), Identity(b), Identity(c)};
        // Matches the files with their rows once; the result then serves several reads without
        // matching again. Empty would mean failure, hence the ASSERT before it is used.
        const std::optional<ResultCache::FileRows> rows = cache.FindFileRows(files);
        ASSERT_TRUE(rows);
        std::vector<KnownVerdict> read;
        // The verdicts arrive in pieces, one call after another, so they are gathered before
        // comparing.
        cache.ReadVerdicts(files, *rows, settings_, [&](std::span<const KnownVerdict> row) {
            read.insert(read.end(), row.begin(), row.end());
        });
        // With a at places 0 and 1, b at 2 and c at 3, the one stored pair (a,b) is told twice and
        // (b,c) once.
        EXPECT_EQ(sorted(read), (Rows{{0, 2, true}, {1, 2, true}, {2, 3, false}}));
        cache.StorePixelSummary(Identity(c), 1u << 30, "summary of c");
        // The summary may still be pending; it has to be in the store before it can be read back.
        cache.Flush();
        std::vector<std::pair<std::size_t, std::string>> summaries;
        EXPECT_TRUE(cache.ReadPixelSummaries(*rows, 1u << 30, true,
                                             [&](std::size_t index, std::string_view bytes) {
                                                 summaries.emplace_back(index, bytes);
                                             }));
        // Files without a summary are not reported at all: of four places only c's, 3, is called.
        EXPECT_EQ(summaries,
                  (std::vector<std::pair<std::size_t, std::string>>{{3, "summary of c"}}));
    }
    // Changing the second file alone is enough to lose the verdict, although a is the same.
    SetModified(b, 9);
    EXPECT_EQ(sorted(cache.LookUpVerdicts(Identities{Identity(a), Identity(b)}, settings_)),
              Rows{});
}

// A store's runs hold the ids of Bs as differences: ids far apart (a store
// grown over years) and close together come back with each match.
TEST_F(ResultCacheTest, VerdictRunsKeepFarAndCloseIdsWithTheirMatches) {
    Identities files;
    for (int n = 0; n < 300; ++n) {
        files.push_back(Identity(Picture("p" + std::to_string(n) + ".jpg")));
        // After each hundred files their rows are written and the id counter is moved on, by 2^20
        // after the first hundred and 2^40 after the second. So ids lie close together within a
        // hundred and very far apart between hundreds.
        if (n % 100 == 99) {
            ResultCache cache(Store());
            for (const auto& file : files) cache.StoreAttribute(*file, {16, 16, 1});
            // Ids are given when rows are written, so the rows must be in the store before the
            // counter is moved; the flush also leaves no write of the cache open beside the second
            // connection.
            cache.Flush();
            test::ExecuteSql(Store(), "UPDATE sqlite_sequence SET seq = seq + " +
                                          std::to_string(1ll << (20 * (n / 100 + 1))) +
                                          " WHERE name = 'file'");
        }
    }
    std::vector<KnownVerdict> stored;
    // The step alternates between 2 and 1 (1, 3, 4, 6, 7, 9), so neighbouring differences vary,
    // and the remainders by 5 and by 2 mix matches with non-matches.
    for (std::size_t second = 1; second < files.size(); second += 1 + second % 3) {
        stored.push_back({0, second, second % 5 == 0});
        // Pairs with the last file: for a first file from the first hundred, the distance between
        // the two ids is about 2^40.
        stored.push_back({second, files.size() - 1, second % 2 == 0});
    }
    stored.pop_back();  // the last B with itself
    {
        ResultCache cache(Store());
        cache.StoreVerdicts(files, settings_, stored);
    }
    const auto rows = [](const std::vector<KnownVerdict>& verdicts) {
        std::vector<std::tuple<std::size_t, std::size_t, bool>> sorted;
        for (const KnownVerdict& v : verdicts) sorted.emplace_back(v.first, v.second, v.match);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    ResultCache cache(Store());
    // Equal as a whole: no pair lost, none added, and each with its own match.
    EXPECT_EQ(rows(cache.LookUpVerdicts(files, settings_)), rows(stored));
}

// A store of version 1 kept each verdict in eight bytes: opened, its
// verdicts are moved into runs and its old table goes.
TEST_F(ResultCacheTest, AStoreOfVersionOneKeepsItsVerdicts) {
    const Identities files{Identity(Picture("a.jpg")), Identity(Picture("b.jpg")),
                           Identity(Picture("c.jpg"))};
    {
        ResultCache cache(Store());
        cache.StoreVerdict(*files[0], *files[1], settings_, true);
        // Same first file and settings for both verdicts, so the old form made below holds them in
        // one row.
        cache.StoreVerdict(*files[0], *files[2], settings_, false);
    }
    // The ids are read from the store, not assumed; the path is cast to a BLOB because that is how
    // it is stored.
    const auto idOf = [&](const std::string& name) {
        return test::QueryInteger(
            Store(), "SELECT id FROM file WHERE path = CAST('" + dir_.File(name) + "' AS BLOB)");
    };
    // Eight bytes as hexadecimal, lowest first: the id shifted up by one, with the match in the
    // lowest bit. Id 2 with a match is 2 * 2 + 1 = 5, so 0500000000000000.
    const auto word = [](long long b, bool match) {
        const auto value = static_cast<std::uint64_t>(b) << 1 | (match ? 1 : 0);
        std::string hex;
        // Two digits and the terminating zero that snprintf adds.
        char byte[3];
        for (int k = 0; k < 8; ++k) {
            std::snprintf(byte, sizeof byte, "%02X",
                          static_cast<unsigned>((value >> (8 * k)) & 0xFF));
            hex += byte;
        }
        return hex;
    };
    const long long b = idOf("b.jpg");
    const long long c = idOf("c.jpg");
    // The value built below puts b before c; this makes sure that the ids in it ascend.
    ASSERT_LT(b, c);
    // Rebuilds the old form by hand: the run table goes, one row for a holds both words, and the
    // version is set back to 1. The rows of file and comparison stay, so the SELECT finds the
    // settings stored above.
    test::ExecuteSql(
        Store(),
        "DROP TABLE verdict_run; CREATE TABLE verdict(a INTEGER NOT NULL, comparison INTEGER "
        "NOT NULL, pairs BLOB NOT NULL, PRIMARY KEY(a, comparison)) WITHOUT ROWID; "
        "INSERT INTO verdict VALUES(" +
            std::to_string(idOf("a.jpg")) + ", (SELECT id FROM comparison), X'" + word(b, true) +
            word(c, false) + "'); PRAGMA user_version = 1");
    {
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        std::vector<std::tuple<std::size_t, std::size_t, bool>> rows;
        // The same lookup as for a new store: after the opening nothing in its use tells where the
        // verdicts came from.
        for (const KnownVerdict& v : cache.LookUpVerdicts(files, settings_)) {
            rows.emplace_back(v.first, v.second, v.match);
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::tuple<std::size_t, std::size_t, bool>>{{0, 1, true},
                                                                                 {0, 2, false}}));
    }
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA user_version"), ResultCache::kSchemaVersion);
    // The old table must be gone and not merely unused, or the verdicts would be held twice.
    EXPECT_EQ(
        test::QueryInteger(Store(), "SELECT count(*) FROM sqlite_schema WHERE name = 'verdict'"),
        0);
}

// Outcomes come back for their own input only; the most recently used few
// are kept. A store of version 2 gains their table when opened.
TEST_F(ResultCacheTest, OutcomesKeepTheLatestFewAndAStoreOfVersionTwoGainsThem) {
    {
        ResultCache cache(Store());
        // Opening is enough to make the store with its tables; the block closes it before the
        // table is taken out.
        ASSERT_TRUE(cache.Usable());
    }
    test::ExecuteSql(Store(), "DROP TABLE run_outcome; PRAGMA user_version = 2");
    // Keys of 32 equal letters: 0 gives all a, 11 gives all l. The key z asked for later is never
    // stored.
    const auto input = [](int k) { return std::string(32, static_cast<char>('a' + k)); };
    {
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        // The table was made a moment ago and is empty, so this is a plain miss and not an error.
        EXPECT_FALSE(cache.LookUpOutcome(input(0)));
        // Twelve outcomes where eight are kept: 0 to 3 are dropped, 4 to 11 stay.
        for (int k = 0; k < 12; ++k) cache.StoreOutcome(input(k), "outcome " + std::to_string(k));
    }
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA user_version"), ResultCache::kSchemaVersion);
    ResultCache cache(Store());
    EXPECT_EQ(cache.LookUpOutcome(input(11)), std::optional<std::string>("outcome 11"));
    // The oldest of those kept, and 3 below is the newest of those dropped, so the two together
    // fix the border.
    EXPECT_EQ(cache.LookUpOutcome(input(4)), std::optional<std::string>("outcome 4"));
    EXPECT_FALSE(cache.LookUpOutcome(input(3)));
    EXPECT_FALSE(cache.LookUpOutcome(std::string(32, 'z')));
    EXPECT_EQ(Count("run_outcome"), 8);

    // Read alone, beside the open store: the same outcomes; nothing from a
    // missing store (none is made) or a database of another program.
    EXPECT_EQ(ResultCache::ReadOutcomeAlone(Store(), input(11), 1000),
              std::optional<std::string>("outcome 11"));
    // A dropped outcome is missed on this path as well.
    EXPECT_FALSE(ResultCache::ReadOutcomeAlone(Store(), input(3), 1000));
    const std::string missing = dir_.File("missing.sqlite3");
    EXPECT_FALSE(ResultCache::ReadOutcomeAlone(missing, input(11), 1000));
    // Opening a path with SQLite would normally create the file, so its absence is checked and not
    // taken for granted.
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::string foreign = dir_.File("foreign.sqlite3");
    // The row would match the key asked for: 64 digits 6 are 32 bytes of 0x66, the letter f. The
    // miss must therefore come from the database not being taken for a store, not from a row that
    // is lacking.
    test::ExecuteSql(foreign,
                     "CREATE TABLE run_outcome(input BLOB, used_day INTEGER, outcome BLOB); "
                     "INSERT INTO run_outcome VALUES(x'" +
                         std::string(64, '6') + "', 1, 'theirs')");
    EXPECT_FALSE(ResultCache::ReadOutcomeAlone(foreign, std::string(32, 'f'), 1000));
}

// A write that grows the log past its limit has its pages folded into the
// store file itself (on a thread of the store's) by the time the store closes.
TEST_F(ResultCacheTest, ALargeWriteIsFoldedIntoTheStoreFileByItsClose) {
    const std::string input(32, 'a');
    // 6 << 20 is 6,291,456 bytes, in a single value and so in a single write.
    const std::string outcome(6 << 20, 'x');  // about 1,500 pages
    {
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        cache.StoreOutcome(input, outcome);
    }
    const std::string alone = dir_.File("alone.sqlite3");
    // Copies the main file only and leaves a log behind, if there is one. The outcome can be found
    // in the copy only if its pages had already reached the main file.
    std::filesystem::copy_file(Store(), alone);
    ResultCache cache(alone);
    ASSERT_TRUE(cache.Usable()) << cache.Warning();
    EXPECT_EQ(cache.LookUpOutcome(input), std::optional<std::string>(outcome));
}

// A summary is the file's as it was and of the decoder limit it was made
// under; it goes with its file's row, whether the file changed or its row
// went unused for the kept days.
TEST_F(ResultCacheTest, PixelSummariesKeyOnTheFileAndTheLimitAndGoWithTheRow) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    constexpr std::uint64_t kLimit = 1u << 30;
    ResultCache::Options options;
    // Days are plain numbers set by the test, so ages do not depend on the clock of the machine.
    options.keepDays = 30;
    options.today = 1000;
    {
        ResultCache cache(Store(), options);
        cache.StorePixelSummary(Identity(a), kLimit, "summary of a");
        cache.StorePixelSummary(Identity(b), kLimit, "old summary of b");
        // The same file and limit once more: the later summary takes the place of the first.
        cache.StorePixelSummary(Identity(b), kLimit, "summary of b");
        cache.StorePixelSummary(Identity(c), kLimit / 2, "summary of c");
    }
    {
        ResultCache cache(Store(), options);
        const Identities files{Identity(a), Identity(b), Identity(c), std::nullopt};
        using Found = std::vector<std::optional<std::string>>;
        // c has a summary, but made under half the limit, so it is a miss here and a hit in the
        // next lookup.
        EXPECT_EQ(cache.LookUpPixelSummaries(files, kLimit),
                  (Found{"summary of a", "summary of b", std::nullopt, std::nullopt}));
        EXPECT_EQ(cache.LookUpPixelSummaries(files, kLimit / 2),
                  (Found{std::nullopt, std::nullopt, "summary of c", std::nullopt}));
        // With false only the presence is told: an empty string where a summary is stored, an
        // empty optional where none is.
        EXPECT_EQ(cache.LookUpPixelSummaries(files, kLimit, false),
                  (Found{"", "", std::nullopt, std::nullopt}));
    }
    {
        // With the attributes, from one match of the files with their rows;
        // a file listed twice is told at both places.
        ResultCache cache(Store(), options);
        const Identities files{Identity(c), Identity(a), std::nullopt, Identity(b), Identity(a)};
        const ResultCache::AttributesAndSummaries found =
            cache.LookUpAttributesAndSummaries(files, kLimit);
        // In list order: c was made under the other limit, a is there, the gap has nothing, b is
        // there, and a again at its second place.
        EXPECT_EQ(found.summarized, (std::vector<bool>{false, true, false, true, true}));
        // Storing a summary gave these files rows, but no attribute was ever stored, so each
        // attribute comes back empty.
        EXPECT_EQ(found.attributes, std::vector<std::optional<CachedAttribute>>(files.size()));
    }
    SetModified(a, 3);
    options.today = 1020;
    {
        ResultCache cache(Store(), options);
        // The changed a misses at once, while the old row is still in the store.
        EXPECT_EQ(cache.LookUpPixelSummaries(Identities{Identity(a)}, kLimit)[0], std::nullopt);
        cache.StoreAttribute(Identity(a), {16, 16, 1});  // replaces the row of the old a
    }
    // Three files had one summary each; a's went with its replaced row.
    EXPECT_EQ(Count("pixel_summary"), 2);
    options.today = 1031;  // b and c last used on day 1000, the new a on 1020
    {
        ResultCache cache(Store(), options);
        // The new picture gives this run something to write. On day 1031 the rows of b and c are
        // 31 days old, past the 30 kept, while the new a is 11 days old.
        cache.StoreAttribute(Identity(Picture("d.jpg")), {16, 16, 2});
    }
    // The new a and d are left; neither ever had a summary, so that table is empty.
    EXPECT_EQ(Count("file"), 2);
    EXPECT_EQ(Count("pixel_summary"), 0);
}

// Read on several connections, in any order of the rows, the summaries are
// those of one reader: each file's own under the limit asked for, at every
// place it is listed.
// A file looked up by itself and found nowhere gets its row when its
// attribute is written; if another connection wrote one for it meanwhile,
// that row takes the attribute.
TEST_F(ResultCacheTest, AFileLookedUpAloneTakesTheRowAnotherConnectionAddedMeanwhile) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    ResultCache first(Store());
    // Has to come before the second cache writes: first now holds that neither file has a row, and
    // that is out of date for a a moment later.
    ASSERT_EQ(
        first.LookUpAttributesAndSummaries(Identities{Identity(a), Identity(b)}, 1u << 30, true)
            .attributes,
        std::vector<std::optional<CachedAttribute>>(2));
    {
        ResultCache second(Store());
        // Written when the block ends, so the row is in the store before first writes its own.
        second.StoreAttribute(Identity(a), {16, 16, 1, 0});
    }
    // Here first knows of no row for a, but one exists by now; b is the plain case, where the row
    // is really new.
    first.StoreAttribute(Identity(a), {16, 16, 2, 0});
    first.StoreAttribute(Identity(b), {16, 16, 3, 0});
    first.Flush();
    // Two rows, not three: a must not get a second one.
    EXPECT_EQ(Count("file"), 2);
    ResultCache reader(Store());
    // a carries the 2 that first wrote last, not the 1 from second.
    EXPECT_EQ(reader.LookUpAttributes(Identities{Identity(a), Identity(b)}),
              (std::vector<std::optional<CachedAttribute>>{CachedAttribute{16, 16, 2, 0},
                                                           CachedAttribute{16, 16, 3, 0}}));
}

TEST_F(ResultCacheTest, PixelSummariesReadOnThreadsAreThoseOfOneReader) {
    constexpr std::uint64_t kLimit = 1u << 30;
    constexpr std::size_t kFiles = 40000;  // enough rows for several readers
    Identities files = LibraryFiles(kFiles, 97);
    // Place 40000 is the same file as place 5, so one row has to be told at two places.
    files.push_back(files[5]);  // one file at two places
    {
        ResultCache cache(Store());
        for (std::size_t k = 0; k < kFiles; ++k) {
            // Every tenth under another limit.
            cache.StorePixelSummary(*files[k], k % 10 == 3 ? kLimit / 2 : kLimit,
                                    "summary " + std::to_string(k));
        }
    }
    ResultCache cache(Store());
    std::optional<ResultCache::FileRows> rows = cache.FindFileRows(files);
    ASSERT_TRUE(rows);
    std::vector<std::string> expected(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        // Places ending in 3 expect nothing, as their summaries are under the other limit; place
        // 40000 expects the text of file 5.
        if (k % 10 != 3) expected[k] = "summary " + std::to_string(k == kFiles ? 5 : k);
    }
    for (const bool shuffled : {false, true}) {
        // Each id moves together with its place, so the result must not change. The fixed seed
        // gives the same order on every run.
        if (shuffled) std::shuffle(rows->ids.begin(), rows->ids.end(), std::mt19937(7));
        std::vector<std::string> found(files.size());
        std::vector<int> calls(files.size(), 0);
        // The callback may run on several threads at once, and found and calls are shared between
        // them.
        std::mutex mutex;
        ASSERT_TRUE(cache.ReadPixelSummariesOnThreads(
            *rows, kLimit, 4, [&](std::size_t index, std::string_view bytes) {
                const std::lock_guard<std::mutex> lock(mutex);
                found[index] = std::string(bytes);
                ++calls[index];
            }));
        EXPECT_EQ(found, expected) << "shuffled " << shuffled;
        // Counts the places told exactly once: 36,000 files under this limit and the second place
        // of file 5, so 36,001. A place told twice would hold the right text and be noticed only
        // here.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), 1),
                  std::count_if(expected.begin(), expected.end(),
                                [](const std::string& bytes) { return !bytes.empty(); }));
    }
    // Every twentieth file: rows spread over many, each found by its key.
    ResultCache::FileRows spread;
    // The list is still shuffled from the last round. Places 0 to 40000 in steps of 20 are 2,001,
    // and none of them ends in 3, so each has a summary under this limit.
    for (const auto& [id, place] : rows->ids) {
        if (place % 20 == 0) spread.ids.emplace_back(id, place);
    }
    std::vector<std::string> found(files.size());
    std::mutex mutex;
    ASSERT_TRUE(cache.ReadPixelSummariesOnThreads(spread, kLimit, 4,
                                                  [&](std::size_t index, std::string_view bytes) {
                                                      const std::lock_guard<std::mutex> lock(mutex);
                                                      found[index] = std::string(bytes);
                                                  }));
    for (std::size_t k = 0; k < files.size(); ++k) {
        // Places that were not asked for must stay empty, although their rows lie between those
        // that were.
        EXPECT_EQ(found[k], k % 20 == 0 ? expected[k] : "") << k;
    }
}

// A store of version 2 gains the summaries' table and keeps what it held.
TEST_F(ResultCacheTest, AStoreOfVersionTwoGainsThePixelSummaries) {
    const std::string a = Picture("a.jpg");
    {
        ResultCache cache(Store());
        cache.StoreAttribute(Identity(a), {16, 16, 5});
    }
    // Sets the store back to version 2 while the attribute stays in it.
    test::ExecuteSql(Store(), "DROP TABLE pixel_summary; PRAGMA user_version = 2");
    for (int open = 0; open < 2; ++open) {  // the step is made once, and finds itself made
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        EXPECT_EQ(cache.LookUpAttributes(Identities{Identity(a)})[0], (CachedAttribute{16, 16, 5}));
        // Stored in both rounds for the same file and limit; the count of 1 below shows that the
        // second replaced the first.
        cache.StorePixelSummary(Identity(a), 1, "summary");
    }
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA user_version"), ResultCache::kSchemaVersion);
    EXPECT_EQ(Count("pixel_summary"), 1);
}

// A key comes back only for the very file it was stored for, and its row
// goes when the file's row goes: seen changed, or unused for the kept days.
TEST_F(ResultCacheTest, ScaledKeysGoWithTheirFilesRows) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    // Each byte is 3 more than the one before, wrapping at 256: keyOf(1) begins 1, 4, 7 and
    // keyOf(2) begins 2, 5, 8. Two such keys differ in each byte, so a mix of them would not pass.
    const auto keyOf = [](std::uint8_t first) {
        StoredScaledKey key{};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(first + 3 * i);
        return key;
    };
    ResultCache::Options options;
    options.keepDays = 30;
    options.today = 1000;
    {
        ResultCache cache(Store(), options);
        cache.StoreAttribute(Identity(a), {16, 16, 1});
        cache.StoreScaledKey(Identity(a), keyOf(1));
        cache.StoreScaledKey(Identity(b), keyOf(2));  // a row of its own
        cache.StoreScaledKey(Identity(c), keyOf(3));
        cache.StoreScaledKey(Identity(c), keyOf(4));  // the later one stays
    }
    // One key for each file, as the second for c replaced the first.
    EXPECT_EQ(Count("scaled_key"), 3);
    SetModified(b, 5);
    options.today = 1020;
    {
        ResultCache cache(Store(), options);
        const std::vector<std::optional<StoredScaledKey>> found =
            cache.LookUpScaledKeys(Identities{Identity(a), Identity(b), std::nullopt, Identity(c)});
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(found[0], keyOf(1));
        // b was changed after its key was stored; its old row still exists at this point but does
        // not answer for the new file.
        EXPECT_EQ(found[1], std::nullopt);
        EXPECT_EQ(found[2], std::nullopt);
        EXPECT_EQ(found[3], keyOf(4));
        // This lookup goes over the files' rows and drops the one of the old b, and the key goes
        // with it.
        cache.LookUpAttributes(Identities{Identity(a), Identity(b)});  // b's row is seen changed
        cache.StoreAttribute(Identity(a), {16, 16, 2});
    }
    EXPECT_EQ(Count("scaled_key"), 2);
    // c is 40 days old and goes, a is 20 days old and stays. The key lookup on day 1020 listed c
    // as well, but that did not count as use: otherwise c would be 20 days old too.
    options.today = 1040;  // c last used on day 1000
    {
        ResultCache cache(Store(), options);
        cache.StoreAttribute(Identity(a), {16, 16, 3});
    }
    EXPECT_EQ(Count("file"), 1);
    EXPECT_EQ(Count("scaled_key"), 1);
}

// A store of version 2 gains the key table and keeps what it held.
TEST_F(ResultCacheTest, AStoreOfVersionTwoGainsTheKeyTable) {
    const std::string a = Picture("a.jpg");
    {
        ResultCache cache(Store());
        cache.StoreAttribute(Identity(a), {640, 480, 7234});
    }
    // Only the key table goes; the file's row has to outlive the step up.
    test::ExecuteSql(Store(), "DROP TABLE scaled_key; PRAGMA user_version = 2");
    {
        ResultCache cache(Store());
        ASSERT_TRUE(cache.Usable()) << cache.Warning();
        EXPECT_EQ(cache.LookUpAttributes(Identities{Identity(a)})[0],
                  (CachedAttribute{640, 480, 7234}));
        // A first byte of 7 and zeros for the rest.
        cache.StoreScaledKey(Identity(a), StoredScaledKey{7});
    }
    EXPECT_EQ(test::QueryInteger(Store(), "PRAGMA user_version"), 3);
    ResultCache cache(Store());
    EXPECT_EQ(cache.LookUpScaledKeys(Identities{Identity(a)})[0], StoredScaledKey{7});
}

// A verdict run names its second file by id only. If the id of the old b were given out again, the
// verdict stored for the old b would answer for the new one.
TEST_F(ResultCacheTest, ANewRowNeverTakesTheIdOfAGoneFile) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");  // the newest row
    {
        ResultCache cache(Store());
        cache.StoreVerdict(Identity(a), Identity(b), settings_, true);
    }
    SetModified(b, 9);
    {
        ResultCache cache(Store());
        cache.StoreAttribute(Identity(b), {16, 16, 3});  // replaces the row of the old b
    }
    ResultCache cache(Store());
    // a is unchanged and its run may still be there; it must not lead to the new b.
    EXPECT_TRUE(cache.LookUpVerdicts(Identities{Identity(a), Identity(b)}, settings_).empty());
}

// Here the file that changes is the first of the pair, the one whose row the run belongs to.
TEST_F(ResultCacheTest, ANewFileAtAPathTakesTheOldRowsAndVerdictsAway) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    {
        ResultCache cache(Store());
        cache.StoreAttribute(Identity(a), {16, 16, 1});
        cache.StoreVerdict(Identity(a), Identity(b), settings_, true);
    }
    SetModified(a, 11);
    {
        ResultCache cache(Store());
        cache.StoreAttribute(Identity(a), {16, 16, 2});
    }
    // b and the new a: the old row is replaced, not kept beside the new one.
    EXPECT_EQ(Count("file"), 2);
    // The run went with the old a, although nothing was looked up or stored for the pair since.
    EXPECT_EQ(Count("verdict_run"), 0);
}

TEST_F(ResultCacheTest, WritesInBatchesBeforeTheEnd) {
    ResultCache::Options options;
    // The cache stays open for the whole test, because its end would write the remaining row and
    // hide the batches.
    options.batchRows = 3;
    ResultCache cache(Store(), options);
    for (int i = 0; i < 7; ++i) {
        cache.StoreAttribute(Identity(Picture("p" + std::to_string(i) + ".jpg")), {16, 16, i});
    }
    EXPECT_EQ(Count("file"), 6);  // two batches written, one row pending
    // Writes the batch that is not full yet.
    cache.Flush();
    EXPECT_EQ(Count("file"), 7);
}

TEST_F(ResultCacheTest, RowsUnusedForTheKeptDaysArePruned) {
    const std::string old = Picture("old.jpg");
    const std::string recent = Picture("recent.jpg");
    ResultCache::Options options;
    options.keepDays = 30;
    options.today = 1000;
    {
        ResultCache cache(Store(), options);
        cache.StoreAttribute(Identity(old), {16, 16, 1});
        // The pair is stored both ways round, so old.jpg is the first file of one run and the
        // second of the other.
        cache.StoreVerdict(Identity(old), Identity(recent), settings_, true);
        cache.StoreVerdict(Identity(recent), Identity(old), settings_, false);
    }
    EXPECT_EQ(Count("verdict_run"), 2);
    options.today = 1020;
    {
        ResultCache cache(Store(), options);
        cache.LookUpAttributes(Identities{Identity(recent)});
        // Finds no pair, as only one file is listed, but marks the settings as used on day 1020;
        // without it their row would be as old as old.jpg.
        cache.LookUpVerdicts(Identities{Identity(recent)}, settings_);  // the settings in use
        cache.StoreAttribute(Identity(recent), {16, 16, 2});
    }
    EXPECT_EQ(Count("file"), 2);
    options.today = 1031;  // old.jpg last used on day 1000, recent.jpg on 1020
    {
        ResultCache cache(Store(), options);
        // Pruning is seen in a run that has something to write: old.jpg is 31 days old and goes,
        // recent.jpg is 11 days old and stays beside new.jpg.
        cache.StoreAttribute(Identity(Picture("new.jpg")), {16, 16, 3});
    }
    EXPECT_EQ(Count("file"), 2);
    EXPECT_EQ(Count("verdict_run"), 0);  // old.jpg's as A, and recent.jpg's of old.jpg as B
    // The settings were last used on day 1020, so they outlive the runs stored under them.
    EXPECT_EQ(Count("comparison"), 1);
}

// One run with the clock a year ahead: the days it stored count as the
// present once the clock is right again, and pruning goes on.
TEST_F(ResultCacheTest, AClockAheadForOneRunLeavesPruningOn) {
    ResultCache::Options options;
    options.keepDays = 30;
    // A year ahead of the day 1000 that follows.
    options.today = 1365;
    {
        ResultCache cache(Store(), options);
        cache.StoreAttribute(Identity(Picture("ahead.jpg")), {16, 16, 1});
        // The verdict makes rows for a.jpg and b.jpg, so this run leaves three files.
        cache.StoreVerdict(Identity(Picture("a.jpg")), Identity(Picture("b.jpg")), settings_, true);
    }
    options.today = 1000;
    {
        ResultCache cache(Store(), options);
        cache.StoreAttribute(Identity(Picture("now.jpg")), {16, 16, 2});
    }
    // Nothing is pruned yet: the three rows from the day ahead and the new one.
    EXPECT_EQ(Count("file"), 4);
    // Counted from day 1000 all four rows are 31 days old and go. Had the day 1365 been left as
    // stored, three of them would have stayed until after day 1395.
    options.today = 1031;
    {
        ResultCache cache(Store(), options);
        cache.StoreAttribute(Identity(Picture("later.jpg")), {16, 16, 3});
    }
    EXPECT_EQ(Count("file"), 1);
    // The settings' row was stored on the day ahead too and is pruned in the same way.
    EXPECT_EQ(Count("comparison"), 0);
    EXPECT_EQ(Count("verdict_run"), 0);
}

TEST_F(ResultCacheTest, TwoConnectionsShareOneStore) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    // Both are open before either writes, so each has to notice rows that came after its own
    // opening.
    ResultCache first(Store());
    ResultCache second(Store());
    first.StoreAttribute(Identity(a), {16, 16, 1});
    // Without the flush the row would wait in the first cache and the second would miss it.
    first.Flush();
    EXPECT_EQ(second.LookUpAttributes(Identities{Identity(a)})[0], (CachedAttribute{16, 16, 1}));
    second.StoreAttribute(Identity(b), {16, 16, 2});
    second.Flush();
    // And the other way round: a connection that has written before still sees what the other
    // adds.
    EXPECT_EQ(first.LookUpAttributes(Identities{Identity(b)})[0], (CachedAttribute{16, 16, 2}));
    EXPECT_EQ(first.Warning() + second.Warning(), "");
}

// Each way a store can fail: the cache goes off with one warning, lookups
// miss, a file it does not know as its own keeps its bytes, and nothing new
// appears beside it (no journal, no log).
struct StoreFault {
    // Also the name of the test, so it keeps to letters, digits and underscores.
    const char* name;
    // Prepares the fault for a store at `store`; false skips the case.
    std::function<bool(const std::string& store, std::string* why)> prepare;
    // A piece of the warning the user sees. The path of the store must be in the warning too,
    // which the test checks by itself.
    const char* warningPart;
    // False where the path is a folder or a device, which have no file content to compare.
    bool keepsBytes;
    // Nothing appears beside it; SQLite may add the log files of a store of
    // ours in WAL mode.
    bool addsNoFile = true;
};

// Only the table's cases use the parameter; the plain tests of the same name further down stand by
// themselves.
class StoreFaultTest : public ::testing::TestWithParam<StoreFault> {};

// Names only, sorted because a directory is read in no fixed order, so two listings can be
// compared.
std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_P(StoreFaultTest, OffWithOneWarning) {
    test::TempDir dir;
    std::string store = dir.File("cache.sqlite3");
    const std::string a = MakeFile(dir.File("a.jpg"));
    std::string why;
    // Runs before the bytes and the listing are taken, so what it leaves, such as a log beside the
    // store, belongs to the state that must be kept.
    if (!GetParam().prepare(store, &why)) GTEST_SKIP() << why;
    // A folder or a device cannot be read as a file and gives an empty list instead.
    const std::vector<std::uint8_t> before = std::filesystem::is_regular_file(store)
                                                 ? test::ReadFileBytes(store)
                                                 : std::vector<std::uint8_t>();
    const std::vector<std::string> listed = FolderListing(dir.Path());
    {
        ResultCache::Options options;
        // Keeps a case that waits for a lock short.
        options.busyTimeoutMs = 200;
        ResultCache cache(store, options);
        // Lookup, store and flush are all called on the faulty store: each must return normally,
        // whichever of them is the first to meet the fault.
        EXPECT_EQ(cache.LookUpAttributes(Identities{Identity(a)})[0], std::nullopt);
        cache.StoreAttribute(Identity(a), {16, 16, 1});
        cache.Flush();
        EXPECT_FALSE(cache.Usable());
        EXPECT_NE(cache.Warning().find(GetParam().warningPart), std::string::npos)
            << cache.Warning();
        EXPECT_NE(cache.Warning().find(store), std::string::npos) << cache.Warning();
        // "not an error" is SQLite's text for success; in a warning it would mean that the message
        // was taken when no error was set.
        EXPECT_EQ(cache.Warning().find("not an error"), std::string::npos) << cache.Warning();
    }
    // Checked after the block, so what the cache does on closing counts as well.
    if (GetParam().keepsBytes) {
        EXPECT_EQ(test::ReadFileBytes(store), before);
    }
    if (GetParam().addsNoFile) {
        EXPECT_EQ(FolderListing(dir.Path()), listed);
    }
}

// A store with rows in its log, as every run leaves it, and its first page
// there too, as a store that an older version made has it.
void MakeStoreWithLog(const std::string& store) {
    {
        ResultCache cache(store);
        FileIdentity file;
        // Not a file on disk: the row needs only an identity.
        file.path = store + ".jpg";
        cache.StoreAttribute(file, {16, 16, 1});
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    // The last connection to close normally folds the log into the store and deletes it; with this
    // set the log stays.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The version is kept in the header, on the first page, so setting it, even to the value it
    // has, puts that page into the log.
    const std::string version =
        "PRAGMA user_version = " + std::to_string(ResultCache::kSchemaVersion);
    EXPECT_EQ(sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

const StoreFault kStoreFaults[] = {
    {"random_bytes",
     [](const std::string& store, std::string*) {
         // 8,192 bytes from a fixed seed, the same on each run.
         test::WriteRandomStore(store, 8192, 7);
         return true;
     },
     "壊れています", true},
    {"future_schema",
     [](const std::string& store, std::string*) {
         { ResultCache cache(store); }
         // One above what this program knows. The store is otherwise in order, so the version
         // alone must turn it away.
         test::ExecuteSql(
             store, "PRAGMA user_version = " + std::to_string(ResultCache::kSchemaVersion + 1));
         return true;
     },
     "新しい版", true, false},
    {"another_programs_database",
     [](const std::string& store, std::string*) {
         // A valid SQLite file without the cache's mark.
         test::ExecuteSql(store, "CREATE TABLE notes(text)");
         return true;
     },
     "Velmora のキャッシュではありません", true},
    {"another_programs_empty_database",
     [](const std::string& store, std::string*) {
         // No table is left, but the file has been written to and is not empty. It must not be
         // taken for a new store and filled.
         test::ExecuteSql(store, "CREATE TABLE notes(text); DROP TABLE notes");
         return true;
     },
     "Velmora のキャッシュではありません", true},
    {"another_programs_database_with_our_log",
     [](const std::string& store, std::string*) {
         // Leaves a log made for the store; the file it belongs to is exchanged below.
         MakeStoreWithLog(store);
         const std::string other = store + ".other";
         // Made under another name, so that closing it settles its own log and not the one beside
         // the store. In WAL mode SQLite looks for a log when it opens the file, and here it would
         // find the wrong one.
         test::ExecuteSql(other,
                          "PRAGMA journal_mode = WAL; PRAGMA application_id = 7; "
                          "CREATE TABLE notes(text)");
         std::filesystem::rename(other, store);
         // Without the log the case would prove nothing, so it is skipped then.
         return std::filesystem::exists(store + "-wal");
     },
     "Velmora のキャッシュではありません", true},
    {"another_unmarked_database_with_our_log",
     [](const std::string& store, std::string*) {
         MakeStoreWithLog(store);
         const std::string other = store + ".other";
         // The same exchange with a database that carries no mark at all instead of a different
         // one.
         test::ExecuteSql(other, "PRAGMA journal_mode = WAL; CREATE TABLE notes(text)");
         std::filesystem::rename(other, store);
         return std::filesystem::exists(store + "-wal");
     },
     "Velmora のキャッシュではありません", true},
    // A delete list written over the store: the log left beside it must not
    // be folded into it.
    {"a_list_in_its_place_beside_its_log",
     [](const std::string& store, std::string*) {
         MakeStoreWithLog(store);
         const std::string list = store + ".new";
         // Text in place of a database: even a file that SQLite cannot read must keep its bytes.
         test::WriteFile(list, std::string("Setting=DeleteList\r\n"));
         std::filesystem::rename(list, store);
         return std::filesystem::exists(store + "-wal");
     },
     "Velmora のキャッシュではありません", true},
    {"a_folder_in_its_place",
     [](const std::string& store, std::string*) { return ::mkdir(store.c_str(), 0700) == 0; },
     "開けません", false},
    // A null device, which SQLite would take for an empty store and put a
    // journal beside.
    {"a_device_in_its_place",
     [](const std::string& store, std::string* why) {
         // Making a device node takes rights that an ordinary user lacks; the case is then skipped
         // with the system's reason.
         if (::mknod(store.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return true;
         *why = std::string("cannot make a device node: ") + std::strerror(errno);
         return false;
     },
     "開けません", false},
};

INSTANTIATE_TEST_SUITE_P(Faults, StoreFaultTest, ::testing::ValuesIn(kStoreFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFaultTest, ReadOnlyFolder) {
    test::FaultyFolder folder;
    // Not each system or user can have a folder locked against writing; without that there is
    // nothing to test.
    if (!folder.Lock()) GTEST_SKIP() << folder.Why();
    EXPECT_TRUE(folder.RunLocked([&] {
        // The folder holds no store, so opening would mean making one there.
        ResultCache cache(folder.File("cache.sqlite3"));
        EXPECT_FALSE(cache.Usable());
        EXPECT_NE(cache.Warning().find("キャッシュを使わずに続けます"), std::string::npos);
    }));
}

TEST(StoreFaultTest, WriteLockHeldByAnotherProcess) {
    test::TempDir dir;
    const std::string store = dir.File("cache.sqlite3");
    const std::string a = MakeFile(dir.File("a.jpg"));
    { ResultCache(store).StoreAttribute(Identity(a), {16, 16, 1}); }
    // Started after the store exists and its row is written; from here to the end of the test no
    // one else can write.
    test::WriteLockHolder holder(store);
    ASSERT_TRUE(holder.Held());
    ResultCache::Options options;
    // The lock is not released while the test waits, so a longer wait would change nothing but the
    // time taken.
    options.busyTimeoutMs = 100;
    ResultCache cache(store, options);
    // WAL: readers go on beside the writer.
    EXPECT_EQ(cache.LookUpAttributes(Identities{Identity(a)})[0], (CachedAttribute{16, 16, 1}));
    cache.StoreAttribute(Identity(MakeFile(dir.File("b.jpg"))), {16, 16, 2});
    // The row is only queued until here; the flush is what needs the lock, waits for it in vain
    // and turns the cache off.
    cache.Flush();
    EXPECT_FALSE(cache.Usable());
    EXPECT_NE(cache.Warning().find("別のプログラム"), std::string::npos) << cache.Warning();
}

// Several runs that find no store make it at the same moment: the write lock
// decides who makes it, and every run waits for the others, also to switch
// the store to WAL mode.
TEST(StoreFaultTest, RunsMakingANewStoreAtOnceAllUseIt) {
    // Which run comes first is left to chance, so the race is repeated, each round with a new
    // folder and no store.
    constexpr int kRounds = 10;
    constexpr int kRuns = 6;
    int failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        test::TempDir dir;
        const std::string store = dir.File("cache.sqlite3");
        const std::string a = MakeFile(dir.File("a.jpg"));
        // The children block on reading this pipe; nothing is ever written to it, and its closing
        // is the signal.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int run = 0; run < kRuns; ++run) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                char ignored;
                (void)!::read(start[0], &ignored, 1);  // all start when the pipe closes
                ResultCache cache(store);
                FileIdentity file = *IdentityOf(a);
                // Each run stores under a path of its own, so six runs must leave six rows and
                // none replaces another's.
                file.path += std::to_string(run);
                cache.StoreAttribute(file, {16, 16, run});
                cache.Flush();
                if (!cache.Warning().empty()) std::fprintf(stderr, "%s\n", cache.Warning().c_str());
                // _exit would drop text still buffered.
                std::fflush(stderr);
                ::_exit(cache.Usable() && cache.Warning().empty() ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            // Waiting for all children also makes sure that no run is still writing when the rows
            // are counted.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        // When all six runs report success, six rows must be there: a row lost without a warning
        // would show here and not in the exit status.
        EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM file"), kRuns - failed);
    }
    EXPECT_EQ(failed, 0) << "of " << kRounds * kRuns << " runs";
}

TEST(StoreFaultTest, FileSizeLimitReached) {
    test::TempDir dir;
    const std::string store = dir.File("cache.sqlite3");
    const std::string a = MakeFile(dir.File("a.jpg"));
    { ResultCache cache(store); }  // the empty store fits
    // In a child, because the limit holds for a whole process and an ordinary user cannot raise it
    // again once the hard limit is lowered.
    const int status = test::RunInChild([&] {
        // By default this signal ends the process; ignored, the write fails with an error that the
        // cache can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        // 10, 11 and 12 tell which step failed; RunInChild itself uses 1, 3 and -1.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        ResultCache cache(store);
        if (!cache.Usable()) return 11;
        // Paths of more than 64 bytes for up to 4,000 rows are over 256,000 bytes, nearly four
        // times the limit of 65,536, so it is reached before the loop runs out.
        for (int i = 0; i < 4000 && cache.Usable(); ++i) {
            FileIdentity file = Identity(a);
            file.path += std::string(64, 'x') + std::to_string(i);
            cache.StoreAttribute(file, {16, 16, i});
            // Writing every hundred rows lets some reach the store before the limit is met,
            // instead of failing all in one write.
            if (i % 100 == 99) cache.Flush();
        }
        cache.Flush();
        std::fprintf(stderr, "warning: %s\n", cache.Warning().c_str());
        // Success takes both: the cache has gone off and it has said why.
        return cache.Usable() || cache.Warning().empty() ? 12 : 0;
    });
    EXPECT_EQ(status, 0);
    // The store still opens, with what was written before the limit.
    ResultCache after(store);
    EXPECT_TRUE(after.Usable()) << after.Warning();
}

}  // namespace
}  // namespace velmora
