/*
 * Builds the Japanese UTF-8 messages for deleting files and for undoing a delete run. Each
 * function works only from its arguments and returns a new string, so calls can come in any order.
 * Long file lists pass through ListedLines, which cuts them and adds a count of the rest, while
 * the enum-to-text functions supply the wording that the summaries put beside their counts.
 */
#include "delete/DeleteTexts.h"

#include <algorithm>
#include <ctime>

#include "util/TextHelpers.h"

namespace velmora {
namespace {

// Keeps a message readable when thousands of files are listed: with 12 paths, ten are shown and
// the last line reads "ほか 2 個".
constexpr std::size_t kListedFiles = 10;

std::string Count(std::size_t n) {
    return GroupThousands(static_cast<std::int64_t>(n)) + " 個";
}

}  // namespace

// Line breaks go only between lines, so the result has none at its end and callers can append a
// further block. An empty list gives an empty string.
std::string ListedLines(const std::vector<std::string>& lines, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) {
        if (i > 0) text += "\n";
        text += lines[i];
    }
    if (lines.size() > limit) text += "\nほか " + Count(lines.size() - limit);
    return text;
}

std::string DeleteConfirmationText(const std::vector<std::string>& files, bool toTrash) {
    const std::string question =
        toTrash ? Count(files.size()) + "のﾌｧｲﾙをごみ箱に移動しますか?"
                : Count(files.size()) + "のﾌｧｲﾙを完全に削除しますか?\nこの操作は元に戻せません。";
    return question + "\n\n" + ListedLines(files, kListedFiles);
}

std::string ProgressTitle(bool toTrash) {
    return toTrash ? "ごみ箱へ移動" : "ﾌｧｲﾙの削除";
}

std::string ProgressLabel(bool toTrash, std::size_t index, std::size_t total,
                          const std::string* file) {
    std::string label = toTrash ? "ごみ箱へ移動しています" : "削除しています";
    // The index counts from 0 and is shown from 1. The cap keeps a call made after the last file
    // sensible: index 5 of 5 shows "5 / 5", not "6 / 5".
    label += " (" + GroupThousands(static_cast<std::int64_t>(std::min(index + 1, total))) + " / " +
             GroupThousands(static_cast<std::int64_t>(total)) + ")";
    if (file != nullptr) label += "\n" + *file;
    return label;
}

std::string ShellFailureText(const std::string& path, const std::string& reason, bool toTrash,
                             bool askToGoOn) {
    std::string text =
        toTrash ? "ﾌｧｲﾙをごみ箱に移動できませんでした。" : "ﾌｧｲﾙを削除できませんでした。";
    text += "\n\n" + path + "\n(" + reason + ")";
    if (askToGoOn) text += "\n\n残りのﾌｧｲﾙの処理を続けますか?";
    return text;
}

// Either block may be absent, and the blank line between them is added only when both are there.
// With both lists empty the result is empty, so there is nothing to report.
std::string DeleteFailureText(const std::vector<ShellFailure>& failures,
                              const std::vector<std::string>& leftUndone) {
    std::string text;
    if (!failures.empty()) {
        std::vector<std::string> lines;
        lines.reserve(failures.size());
        for (const ShellFailure& failure : failures)
            lines.push_back(failure.path + " (" + failure.reason + ")");
        text = "次の " + Count(failures.size()) +
               "のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n" +
               ListedLines(lines, kListedFiles);
    }
    if (!leftUndone.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "次の " + Count(leftUndone.size()) +
                "のﾌｧｲﾙは中止により処理されず、元の場所に残っています。\n\n" +
                ListedLines(leftUndone, kListedFiles);
    }
    return text;
}

std::string LeftCauseText(LeftCause cause) {
    switch (cause) {
        case LeftCause::kNotPicture:
            return "JPEG ﾌｧｲﾙの絶対ﾊﾟｽではない";
        case LeftCause::kMissing:
            return "削除するﾌｧｲﾙがない";
        case LeftCause::kChanged:
            return "削除するﾌｧｲﾙが比較の後で変わった";
        case LeftCause::kKeptMissing:
            return "残すﾌｧｲﾙがない";
        case LeftCause::kKeptChanged:
            return "残すﾌｧｲﾙが比較の後で変わった";
        case LeftCause::kSameFile:
            return "2 つの名前が同じﾌｧｲﾙを指している";
        case LeftCause::kKeptRemoved:
            return "残すﾌｧｲﾙを先に削除した";
        case LeftCause::kNotDuplicate:
            return "同一画像と確認できない";
    }
    // Reached only by a value that matches no case, such as a number cast to LeftCause from
    // outside its range.
    return {};
}

// The position in the array is cast straight to LeftCause, so the counts must be stored in the
// order of the enum's values. Causes with a zero count get no line.
std::vector<std::string> LeftCauseLines(const LeftCounts& left) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] == 0) continue;
        lines.push_back(LeftCauseText(static_cast<LeftCause>(i)) + ": " + Count(left[i]));
    }
    return lines;
}

std::string DeleteSummaryText(std::size_t moved, const LeftCounts& left, bool toTrash) {
    std::string text = Count(moved) + (toTrash ? "のﾌｧｲﾙをごみ箱に移動しました。"
                                               : "のﾌｧｲﾙを削除ﾌｫﾙﾀﾞに移動しました。");
    // The total is summed from the same counts that give the cause lines, so the two agree. When
    // it is zero, the message ends after its first sentence.
    std::size_t total = 0;
    for (const std::size_t count : left) total += count;
    if (total == 0) return text;
    text += "\n\n次の理由で " + Count(total) + "のﾌｧｲﾙを元の場所に残しました。";
    for (const std::string& line : LeftCauseLines(left)) text += "\n" + line;
    return text;
}

std::string ProtectedLeftText(std::size_t pairs) {
    return "保護ﾌｫﾙﾀﾞの " + GroupThousands(static_cast<std::int64_t>(pairs)) + " 組を残しました";
}

std::string UnsupportedOperationText(std::uint32_t func) {
    return "このﾌｧｲﾙ操作 (" + std::to_string(func) + ") には対応していません";
}

std::string UndoCauseText(UndoCause cause) {
    switch (cause) {
        case UndoCause::kOriginalTaken:
            return "元の場所に別のファイルがあります";
        case UndoCause::kMissing:
            return "見つかりません";
        case UndoCause::kChanged:
            return "移動した後で変更されています";
        case UndoCause::kFolderMissing:
            return "元のフォルダがありません";
        case UndoCause::kMoveFailed:
            return "移動できません";
        case UndoCause::kJournalFailed:
            return "記録を書き込めません";
    }
    return "";
}

// The total of files left comes from `left`, the lines by cause from `counts`. They match because
// UndoDeleteRun adds to both for each file it leaves. A new UndoCause also needs kUndoCauseCount
// raised, or its line would not appear here.
std::string UndoResultText(const UndoResult& result) {
    std::string text = std::to_string(result.movedBack) + " 個のファイルを元の場所に戻しました";
    if (result.left.empty()) return text;
    text += '\n';
    text += std::to_string(result.left.size());
    text += " 個のファイルは戻せませんでした:";
    for (std::size_t i = 0; i < kUndoCauseCount; ++i) {
        if (result.counts[i] == 0) continue;
        text += '\n';
        text += UndoCauseText(static_cast<UndoCause>(i));
        text += " (";
        text += std::to_string(result.counts[i]);
        text += " 個)";
    }
    return text;
}

std::string JournalRunText(const JournalRun& run) {
    struct tm local {};
    ::localtime_r(&run.start, &local);
    // The format yields 19 characters for a four-digit year, so 32 bytes hold it with its
    // terminator.
    char date[32];
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M:%S", &local);
    return std::string(date) + "  " + std::to_string(run.FileCount()) + " 個  " +
           (run.ToTrash() ? std::string("ごみ箱") : run.destination);
}

std::string JournalRefusedText(const std::string& folder, const std::string& reason) {
    return "削除の記録を書き込めないため、削除を実行しません\n" + folder + "\n" + reason;
}

}  // namespace velmora
