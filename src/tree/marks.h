// The exclusivity marks of the readers. A reader is a channel, a PAD or a
// LAD, named by its level as in an exclusivity list (MIRVA_LEVEL_CHANNEL 1,
// MIRVA_LEVEL_PAD 2, MIRVA_LEVEL_LAD 3); the reader of a level is the one
// under the cursor of that level, as a LAD search (FindLadByName) leaves
// them: the LAD, its PAD and the PAD's channel.
#pragma once

#include "core_types.h"

namespace mirva::tree {

// The marks of the LAD under the LAD cursor, of its PAD and of the PAD's
// channel, with the two rules that read them.
struct ReaderMarks {
  u16 lad;
  u16 pad;
  u16 channel;

  // The mark that governs the LAD: its own, else its PAD's, else its
  // channel's; 0 when none holds one (contexts and conflicts).
  constexpr u16 First() const { return lad != 0 ? lad : (pad != 0 ? pad : channel); }
  // Whether exclusivity e holds the LAD, its PAD or its channel (exchange).
  constexpr bool Covers(u16 e) const { return e == lad || e == pad || e == channel; }
};

// The three marks; a null cursor reads as no mark (0).
[[nodiscard]] ReaderMarks ReadReaderMarks();

// The mark of the reader at a level. 0, or 1 (mark untouched) when that
// cursor is null or the level is not 1, 2 or 3.
[[nodiscard]] u16 GetReaderMark(u16 level, u16* mark);
// Marks the reader at a level with number, and keeps with it pad, the PAD
// value its protocol library was told, so that the release tells the same.
// 0, or 1 (nothing changed) as GetReaderMark.
[[nodiscard]] u16 SetReaderMark(u16 level, u16 number, u8 pad);

// The reader the last resource-tree search stopped at: after a search that
// found a channel, PAD or LAD by its mark (FindResourceHolder), the one
// found. MarkPadOfFound reads the PAD value kept with its mark;
// ClearMarkOfFound clears the mark. Both give 1, and change nothing, when
// the node is not a reader (or there is none).
[[nodiscard]] u16 MarkPadOfFound(u8* pad);
[[nodiscard]] u16 ClearMarkOfFound();

}  // namespace mirva::tree
