/*
 * Checks the settings table row by row against reading, writing and text conversion. The fixture
 * takes one row as its parameter: ReadFile runs ReadSettings over deliberately odd starting
 * values, and Text turns the result back into text to compare with DefaultText or SampleText. Two
 * plain tests at the end look keys up and send all rows through one file together. Sections, keys,
 * defaults and ranges come from the rows themselves, so a new row is covered without a new test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

constexpr WindowBounds kCurrentBounds{5, 6, 600, 400};

// Tells a real limit from the extreme of the type, which stands for no limit. The tests step one
// past an end only when this is true, so minimum - 1 and maximum + 1 cannot overflow.
bool Bounded(std::int32_t end, std::int32_t unbounded) {
    return end != unbounded;
}

// A value the row takes that is not its default, as the file holds it. Texts
// have blanks at their ends and quotes, which the file must keep.
std::string SampleText(const SettingRow& row) {
    if (std::holds_alternative<TextField>(row.field)) return " /pics/\"Ärger\" folder ";
    // Items with the list's own separator, its escape and a line break.
    if (std::holds_alternative<ListField>(row.field)) return " /pics/a%7Cb%25| /c%0A/d ";
    // A switch has two values, so the sample is the other one; any nonzero default gives "0".
    if (std::holds_alternative<SwitchField>(row.field)) return row.defaultNumber != 0 ? "0" : "1";
    if (std::holds_alternative<PositionField>(row.field)) return "-123";
    // The top of the edit range serves as the sample, so a row editable from 1 to 16 gives "16".
    // Without a top, the default plus 7 is used, as 20 gives 27.
    if (Bounded(row.editRange.maximum, std::numeric_limits<std::int32_t>::max()))
        return std::to_string(row.editRange.maximum);
    return std::to_string(row.defaultNumber + 7);
}

struct Read {
    WindowBounds bounds = kCurrentBounds;
    RunningSettings settings;
};

class SettingsTableTest : public ::testing::TestWithParam<const SettingRow*> {
  protected:
    const SettingRow& Row() const { return *GetParam(); }

    // Empty content writes nothing, so the read sees what is on disk: no file in a fresh fixture,
    // or the one a test has just written.
    Read ReadFile(const std::string& content) {
        if (!content.empty()) test::WriteFile(file_.Path(), content);
        Read read;
        // Unlike the defaults, so that a field the read leaves alone shows.
        read.settings.sameColor = read.settings.sameWindow = read.settings.diffColorVol = -77;
        read.settings.threads = read.settings.maxPictureMegabytes = -77;
        read.settings.pictureCacheMegabytes = -77;
        read.settings.openFolder = read.settings.deleteFolder = read.settings.cacheFile = "?";
        // A bool has no third value to serve as a marker, so it starts as the opposite of its
        // default.
        read.settings.scanSubfolders = !read.settings.scanSubfolders;
        read.settings.keepRule = -77;
        read.settings.protectedFolders = {"?"};
        read.settings.useCache = !read.settings.useCache;
        ReadSettings(file_, program_, &read.bounds, &read.settings);
        return read;
    }

    std::string Text(const Read& read) const {
        return SettingText(Row(), read.bounds, read.settings);
    }

    // Works out the expected default without calling ReadSettings: the bounds passed in, the
    // program's folder, or the row's own text or number.
    std::string DefaultText() const {
        switch (Row().defaultFrom) {
            case SettingDefault::kCurrentValue:
                return SettingText(Row(), kCurrentBounds, RunningSettings{});
            case SettingDefault::kProgramFolder:
                return dir_.Path();
            case SettingDefault::kRow:
                break;
        }
        if (std::holds_alternative<TextField>(Row().field) ||
            std::holds_alternative<ListField>(Row().field)) {
            return std::string(Row().defaultText);
        }
        return std::to_string(Row().defaultNumber);
    }

    std::string KeyLine(const std::string& value) const {
        return "[" + std::string(Row().section) + "]\n" + std::string(Row().key) + "=" + value +
               "\n";
    }

    // Members are initialised in this order: program_ needs dir_, and file_ needs program_, so
    // they cannot be swapped.
    test::TempDir dir_;
    std::string program_ = dir_.File("velmora");
    IniFile file_{SettingsFilePath(program_)};
};

TEST_P(SettingsTableTest, MissingKeyGivesTheDefaultTheRunningSettingsStartWith) {
    EXPECT_EQ(Text(ReadFile("")), DefaultText());
    EXPECT_EQ(Text(ReadFile("[" + std::string(Row().section) + "]\nOther=1\n")), DefaultText());
    if (Row().defaultFrom == SettingDefault::kRow) {
        // A default-constructed RunningSettings has to agree with the row, so changing one default
        // without the other fails here.
        EXPECT_EQ(SettingText(Row(), WindowBounds{}, RunningSettings{}), DefaultText());
        EXPECT_TRUE(HoldsDefault(Row(), RunningSettings{}));
    }
}

TEST_P(SettingsTableTest, RefusedValuesGiveTheDefaultAndTheRangeEndsStay) {
    if (std::holds_alternative<TextField>(Row().field) ||
        std::holds_alternative<ListField>(Row().field)) {
        GTEST_SKIP() << "a text takes any value";
    }
    EXPECT_EQ(Text(ReadFile(KeyLine("x"))), DefaultText());
    // Too large for 32 bits: the value must be refused as a whole, not wrapped or cut down to the
    // nearest end.
    EXPECT_EQ(Text(ReadFile(KeyLine("99999999999"))), DefaultText());
    if (std::holds_alternative<SwitchField>(Row().field)) {
        // Only the value opposite the default switches.
        EXPECT_EQ(Text(ReadFile(KeyLine("2"))), DefaultText());
        EXPECT_EQ(Text(ReadFile(KeyLine("-1"))), DefaultText());
        return;
    }
    const IntegerRange range = Row().readRange;
    if (Bounded(range.minimum, std::numeric_limits<std::int32_t>::min())) {
        // With a range of 1 to 16, "0" gives the default while "1" stays.
        EXPECT_EQ(Text(ReadFile(KeyLine(std::to_string(range.minimum - 1)))), DefaultText());
        EXPECT_EQ(Text(ReadFile(KeyLine(std::to_string(range.minimum)))),
                  std::to_string(range.minimum));
    } else {
        EXPECT_EQ(Text(ReadFile(KeyLine("-2147483648"))), "-2147483648");
    }
    if (Bounded(range.maximum, std::numeric_limits<std::int32_t>::max())) {
        EXPECT_EQ(Text(ReadFile(KeyLine(std::to_string(range.maximum + 1)))), DefaultText());
        EXPECT_EQ(Text(ReadFile(KeyLine(std::to_string(range.maximum)))),
                  std::to_string(range.maximum));
    } else {
        EXPECT_EQ(Text(ReadFile(KeyLine("2147483647"))), "2147483647");
    }
}

TEST_P(SettingsTableTest, ValueRoundTripsThroughTheFile) {
    const std::string sample = SampleText(Row());
    // If the sample were the default, the round trip could pass with nothing stored.
    ASSERT_NE(sample, DefaultText());
    Read written;
    ASSERT_TRUE(TakeSettingText(Row(), sample, &written.bounds, &written.settings));
    WriteSettings(file_, {&Row()}, written.bounds, written.settings);
    const std::string stored = test::ReadFileText(file_.Path());
    EXPECT_EQ(Text(ReadFile("")), sample) << stored;
    // Written under its section, in the case the table gives.
    EXPECT_NE(stored.find("[" + std::string(Row().section) + "]\n" + std::string(Row().key) + "="),
              std::string::npos)
        << stored;
    // Sections and keys match without regard to case.
    std::string lower = stored;
    // Lowercases the section and the key where they first occur, and leaves the rest alone because
    // the value's own case has to survive.
    for (const std::string_view name : {Row().section, Row().key}) {
        const std::size_t at = lower.find(name);
        ASSERT_NE(at, std::string::npos);
        for (std::size_t i = at; i < at + name.size(); ++i) {
            lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
        }
    }
    EXPECT_EQ(Text(ReadFile(lower)), sample) << lower;
}

// Holds addresses of the table's rows, not copies, so the rows must outlive the test parameters.
std::vector<const SettingRow*> AllRows() {
    std::vector<const SettingRow*> rows;
    for (const SettingRow& row : SettingRows()) rows.push_back(&row);
    return rows;
}

// Section and key joined name each test; GoogleTest wants such names unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryKey, SettingsTableTest, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<const SettingRow*>& info) {
                             return std::string(info.param->section) + std::string(info.param->key);
                         });

TEST(SettingsTableTest, KeysAreUniqueAndFoundWithoutRegardToCase) {
    for (const SettingRow& row : SettingRows()) {
        std::string upper(row.key);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Comparing addresses also catches a duplicate key: both rows would look up the same name,
        // and one of them would get the other's address.
        EXPECT_EQ(FindSettingRow(upper), &row) << row.key;
    }
    EXPECT_EQ(FindSettingRow("NoSuchKey"), nullptr);
}

// Every key at once: what is read is written back byte for byte, and a file
// written from the values read reads as those values.
TEST(SettingsTableTest, WholeFileRoundTripsByteForByte) {
    test::TempDir dir;
    const std::string program = dir.File("velmora");
    const IniFile file(SettingsFilePath(program));
    WindowBounds bounds;
    RunningSettings settings;
    for (const SettingRow& row : SettingRows()) {
        ASSERT_TRUE(TakeSettingText(row, SampleText(row), &bounds, &settings)) << row.key;
    }
    WriteSettings(file, AllRows(), bounds, settings);
    const std::string first = test::ReadFileText(file.Path());

    WindowBounds readBounds;
    RunningSettings readSettings;
    EXPECT_FALSE(ReadSettings(file, program, &readBounds, &readSettings).has_value());
    for (const SettingRow& row : SettingRows()) {
        EXPECT_EQ(SettingText(row, readBounds, readSettings), SampleText(row)) << row.key;
    }
    // This goes over the existing file, so it also shows that rewriting equal values neither adds
    // nor moves lines.
    WriteSettings(file, AllRows(), readBounds, readSettings);
    EXPECT_EQ(test::ReadFileText(file.Path()), first);
}

}  // namespace
}  // namespace velmora
