// The codec's failures and the texts its messages share.
#include "failure.h"

#include <cstdarg>
#include <cstdio>

namespace vorlim {

std::string formatted(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy taken beforehand.
    va_copy(again, args);
    const int len = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    // An empty result, or a negative length from a formatting error, leaves the text empty.
    if (len > 0) {
        // vsnprintf also writes a terminating null, so the buffer has one byte more until the
        // second resize drops it.
        text.resize(static_cast<std::size_t>(len) + 1);
        (void)std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(len));
    }
    va_end(again);
    return text;
}

void fail(Outcome outcome, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The message is complete before va_end, which must run before the throw leaves the function.
    Failure failure{Status(outcome, formatted(format, args))};
    va_end(args);
    throw failure;
}

void fail_at(Outcome outcome, int row, int sample, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Failure failure{Status(outcome, formatted(format, args), row, sample)};
    va_end(args);
    throw failure;
}

std::string quoted(const char* bytes, std::size_t len, std::size_t max_len) {
    std::string text = "'";
    for (std::size_t i = 0; i < len && i < max_len; ++i) {
        // Unsigned, so that byte 0xe9 gives \xe9; a negative char would widen to ffffffe9 and
        // overrun hex.
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", c);  // always fits
            text += hex;
        }
    }
    // max_len counts input bytes, not the longer escaped text.
    if (len > max_len) text += "...";
    return text + "'";
}

std::string location(int row, int rows, int sample, int samples) {
    std::string text = "at row " + std::to_string(row) + " of " + std::to_string(rows);
    if (sample == 0) return text;
    return text + ", sample " + std::to_string(sample) + " of " + std::to_string(samples);
}

}  // namespace vorlim
