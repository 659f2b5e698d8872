#include "delete/DeleteTexts.h"

#include <algorithm>

#include "util/TextHelpers.h"

namespace velmora {
namespace {

constexpr std::size_t kListedFiles = 10;

std::string Count(std::size_t n) {
    return GroupThousands(static_cast<std::int64_t>(n)) + " 個";
}

}  // namespace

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

std::string ProtectedLeftText(std::size_t pairs) {
    return "保護ﾌｫﾙﾀﾞの " + GroupThousands(static_cast<std::int64_t>(pairs)) + " 組を残しました";
}

std::string UnsupportedOperationText(std::uint32_t func) {
    return "このﾌｧｲﾙ操作 (" + std::to_string(func) + ") には対応していません";
}

}  // namespace velmora
