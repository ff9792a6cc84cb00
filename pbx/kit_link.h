// The dialogue with the PBX's extended charge memory on its configuration
// port: the cable prompt, 4800 baud, the wake-up, the open in its forms, the
// operation's exchanges, the close and the status box. Frames: kit_frames.h.
//
// A dialogue keeps its status: 0 fine, 1 a request could not be sent, 2 no
// reply, a reply of the wrong kind or a malformed one, 3 a checksum wrong
// twice (or a directory block refused twice). Once the status is not 0 no
// further request goes out, except one close when the PBX has answered in
// this dialogue, so it is not left open.
#pragma once

#include <cstdint>
#include <functional>

#include "pbx/kit_frames.h"

namespace pbx {

enum class KitOperation : uint8_t {
  kFetchCharges = 0,
  kDeleteCharges = 1,
  kFetchCallers = 2,
  kDeleteCallers = 3,
  kDownloadDirectory = 4,
};

struct KitLink {
  int status = 0;
  bool answered = false;  // the PBX sent a valid reply in this dialogue
  // The operation itself stopped the dialogue (a file it had to write failed
  // and was reported): no further request but the close, and no status box.
  bool stopped = false;
  uint8_t reply[kFrameBufferSize] = {};  // the last reply; reply[0] is its length
  uint8_t model = 0x45;
};

// The current dialogue (valid inside RunDialogue's exchange).
KitLink& Kit();

// One request and its reply; nothing when the status is not 0 or the
// dialogue was stopped. The input is discarded before the request goes out,
// so a late reply to an earlier request is never taken for this one.
void KitStep(KitLink& link, KitStepId step, int n);
// A data fetch (step 5 or 10) from n with the checksum retry: a data reply
// whose checksum is wrong is asked for once more with the same n; a second
// wrong one gives status 3. A reply that is malformed gives status 2. On
// success returns the number of items in the reply (0: the end frame).
int KitFetch(KitLink& link, KitStepId step, int n);
// The directory block with its one resend (status 3 when both are refused).
void KitSendBlock(KitLink& link, const uint8_t* block);

// Reads one reply frame into link.reply and checks its code. The read stops
// at its first failed byte (IoError set); false then, for a frame of length
// 0 or 1, and for a wrong code.
bool ExpectReply(KitLink& link, KitReply kind);

// Runs one dialogue around "exchange" (called with the link open, the status
// 0 or not) and reports a failure in box 101-103. Returns the final status;
// a dialogue stopped by its exchange returns -1.
int RunDialogue(KitOperation operation, const std::function<void(KitLink&)>& exchange);

// Waits ms on the link's monotonic clock; false (and IoError set) when Esc
// ended it.
bool KitPause(int ms);

}  // namespace pbx
