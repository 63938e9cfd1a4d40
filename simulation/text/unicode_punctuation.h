// Which characters are visible marks that can stand between digits.
#pragma once

namespace thermoreg {

// True for a punctuation mark or a symbol (Unicode general categories P and
// S): visible, and no letter, digit, space, mark or format character.
bool IsPunctuationOrSymbol(char32_t c);

}  // namespace thermoreg
