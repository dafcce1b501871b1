// The codes of "key-press" events: characters are their own codes, below keyFirst; the
// keys without a character and the editing commands have the codes from keyFirst on.
#pragma once

#include <cstdint>

namespace bvk {

struct CKeyCodes {
  enum Key : int32_t {
    keyFirst = 57344,
    keyEscape = 57345,
    keyDelete = 57347,
    keyBackspace = 57348,
    keyTab = 57349,
    keyReturn = 57350,
    keyHome = 57351,
    keyEnd = 57352,
    keyPageUp = 57353,
    keyPageDown = 57354,
    keyLeft = 57355,
    keyRight = 57356,
    keyUp = 57357,
    keyDown = 57358,
    keySelectAll = 57364,
    keyCut = 57365,
    keyCopy = 57366,
    keyPaste = 57367,
    keyUndo = 57368,
    keyRedo = 57369,
  };
};

}  // namespace bvk
