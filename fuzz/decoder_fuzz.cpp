// libFuzzer harness for the terminal input decoder: every byte string,
// with time passing between bytes as the input's own bytes say, must
// decode without a crash, a sanitizer report or an event from the future.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc/linux/InputDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::linux_machine::InputDecoder decoder(size > 0 && (data[0] & 1) != 0 ? 0x08 : 0x7F);
    pc::linux_machine::DecodedEvent event;
    pc::Nanos now = 0;
    for (size_t i = 0; i < size; ++i) {
        // A byte 0xF5..0xFF never occurs in UTF-8: here it also stands for
        // a pause long enough to end any pending sequence.
        if (data[i] >= 0xF5 && (data[i] & 1) != 0) now += pc::linux_machine::InputDecoder::kPasteTimeout;
        now += 1000;
        decoder.Timeout(now);
        decoder.Add(data[i], now);
        while (decoder.Next(event)) {
            if (event.at > now) std::abort();
            if (event.kind == pc::linux_machine::DecodedEvent::Kind::Key && event.key.keyWord == 0) std::abort();
        }
    }
    decoder.Timeout(now + pc::linux_machine::InputDecoder::kPasteTimeout);
    while (decoder.Next(event)) {
    }
    if (decoder.Deadline() != INT64_MAX) std::abort();  // nothing stays pending after the timeouts
    return 0;
}
