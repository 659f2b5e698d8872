#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "delete/DeleteJournal.h"
#include "delete/DeleteUndo.h"
#include "delete/PairCheck.h"
#include "delete/ShellFileOperation.h"

// The texts the delete run and the shell's dialogs show (UTF-8).
namespace velmora {

// The lines of `lines` up to `limit`, then "ほか N 個" for the rest.
std::string ListedLines(const std::vector<std::string>& lines, std::size_t limit);

// "N 個のﾌｧｲﾙをごみ箱に移動しますか?" or "... 完全に削除しますか?" with the files.
std::string DeleteConfirmationText(const std::vector<std::string>& files, bool toTrash);

// The progress dialog's title when the caller gives none.
std::string ProgressTitle(bool toTrash);

// "ごみ箱へ移動しています (i / N)" (i counted from 1), with the file's path
// on a second line when `file` is given.
std::string ProgressLabel(bool toTrash, std::size_t index, std::size_t total,
                          const std::string* file);

// The report of a file the shell could not trash or delete; with
// `askToGoOn` it ends in the question whether to go on with the rest.
std::string ShellFailureText(const std::string& path, const std::string& reason, bool toTrash,
                             bool askToGoOn);

// The delete run's closing report of the files that are still in place:
// those that failed, with the reasons, then those a cancel left untried.
std::string DeleteFailureText(const std::vector<ShellFailure>& failures,
                              const std::vector<std::string>& leftUndone = {});

// Why the delete run left a record's file in place, e.g. "残すﾌｧｲﾙがない".
std::string LeftCauseText(LeftCause cause);

// One line per cause with a count: "残すﾌｧｲﾙがない: 2 個".
std::vector<std::string> LeftCauseLines(const LeftCounts& left);

// The delete run's closing message: how many files went into the delete
// folder (or the trash) and, when some were left, how many and why.
std::string DeleteSummaryText(std::size_t moved, const LeftCounts& left, bool toTrash);
// "保護ﾌｫﾙﾀﾞの N 組を残しました": the delete run's closing status when
// protected files kept pairs from being carried out.
std::string ProtectedLeftText(std::size_t pairs);

std::string UnsupportedOperationText(std::uint32_t func);

// Why a file was not moved back: "元の場所に別のファイルがあります", "見つかりません"...
std::string UndoCauseText(UndoCause cause);

// The undo's closing report: how many files came back, then the count of
// those left by cause.
std::string UndoResultText(const UndoResult& result);

// A run as the undo dialog offers it: its local start time, the number of
// files and where they went ("ごみ箱" for the trash).
std::string JournalRunText(const JournalRun& run);

// Why a delete run does not start: its journal cannot be written.
std::string JournalRefusedText(const std::string& folder, const std::string& reason);

}  // namespace velmora
