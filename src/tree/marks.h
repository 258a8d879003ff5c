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
// value its protocol library is told, so that the release tells the same.
// A reader already marked with number keeps pad beside its earlier values
// (a channel reached from PADs with different numbers is set once per
// value). 0; 1 (nothing changed) as GetReaderMark; 2 when memory for a
// further value ran out (nothing changed).
[[nodiscard]] u16 SetReaderMark(u16 level, u16 number, u8 pad);
// Whether the reader at a level is marked with number and pad is one of
// the values kept with that mark.
[[nodiscard]] bool ReaderMarkedWith(u16 level, u16 number, u8 pad);
// Undoes the last SetReaderMark at a level (its library refused the set):
// the value goes, and the mark with it when it was the only one.
void DropLastReaderValue(u16 level);

// The reader the last resource-tree search stopped at: after a search that
// found a channel, PAD or LAD by its mark (FindResourceHolder), the one
// found. TakeValueOfFound hands out the oldest PAD value kept with its
// mark and forgets it; the mark is cleared with the last value, so a
// reader set with several values is found once for each. 1, and nothing
// changed, when the node is not a reader (or there is none).
[[nodiscard]] u16 TakeValueOfFound(u8* pad);

}  // namespace mirva::tree
