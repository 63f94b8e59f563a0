// Reading the header of a PAM image: after the magic "P7" on a line of its
// own, lines of a keyword and its value, in any order, through the line
// ENDHDR; the raster starts right after that line's LF. Blank lines and
// lines that start with '#' are skipped. WIDTH, HEIGHT, DEPTH and MAXVAL
// come once each; TUPLTYPE lines, if any, join with a space. Only a
// grayscale PAM is taken: DEPTH 1 and TUPLTYPE GRAYSCALE or none, whose
// raster is a raw PGM's; every other is refused with what to do.
#include <string>

#include "header.h"
#include "raw_rows.h"

namespace vorlim {
namespace {

constexpr std::size_t kShownBytes = 40;  // of a keyword or tuple type in a message

class PamHeader {
public:
    explicit PamHeader(Reader& in) : in_(in) {}

    Header read() {
        end_line("the magic number P7");
        for (;;) {
            skip_blanks();
            const int c = in_.peek();
            if (c == EOF) ends_before_endhdr();
            if (c == '\n' || c == '#') {
                skip_line();
                continue;
            }
            const std::string keyword = read_word();
            if (keyword == "ENDHDR") {
                end_line("ENDHDR");
                break;
            }
            read_line(keyword);
        }
        for (const Field& f : fields_) {
            if (!f.seen) fail(Outcome::malformed, "bad PAM header in %s: no %s line", in_.where(), f.keyword);
        }
        check_grayscale();
        Header size;
        size.cols = static_cast<int>(fields_[kWidth].value);
        size.rows = static_cast<int>(fields_[kHeight].value);
        size.maxval = fields_[kMaxval].value;
        return size;
    }

private:
    enum FieldIndex { kWidth, kHeight, kDepth, kMaxval };
    struct Field {
        const char* keyword;
        const char* name;  // as messages name it, as for a PGM
        std::uint32_t max;
        std::uint32_t value;
        bool seen;
    };

    [[noreturn]] void ends_before_endhdr() const {
        fail(Outcome::truncated, "premature end of file in %s: the PAM header ends before ENDHDR", in_.where());
    }

    // Spaces, TABs, CRs, VTs and FFs; a line ends at LF only.
    void skip_blanks() {
        for (int c = in_.peek(); c != '\n' && is_space(c); c = in_.peek()) in_.get();
    }

    // Skips the rest of a line, its LF included.
    void skip_line() {
        for (int c = in_.get(); c != '\n'; c = in_.get()) {
            if (c == EOF) ends_before_endhdr();
        }
    }

    // Nothing but blanks may follow what was read, then the LF.
    void end_line(const char* after) {
        skip_blanks();
        const int c = in_.peek();
        if (c == EOF) {
            fail(Outcome::truncated, "premature end of file in %s: the PAM header ends after %s", in_.where(),
                   after);
        }
        if (c != '\n') {
            const std::string extra = read_word();
            fail(Outcome::malformed, "bad PAM header in %s: %s after %s, where the line should end", in_.where(),
                   quoted(extra.data(), extra.size(), kShownBytes).c_str(), after);
        }
        in_.get();
    }

    // The bytes up to whitespace or the end of the input; only as many as
    // a message shows are kept, and one more, so that a longer word is no
    // keyword.
    std::string read_word() {
        std::string word;
        for (int c = in_.peek(); c != EOF && !is_space(c); c = in_.peek()) {
            in_.get();
            if (word.size() <= kShownBytes) word += static_cast<char>(c);
        }
        return word;
    }

    void read_line(const std::string& keyword) {
        if (keyword == "TUPLTYPE") {
            read_tuple_type();
            return;
        }
        for (Field& f : fields_) {
            if (keyword != f.keyword) continue;
            if (f.seen) fail(Outcome::malformed, "bad PAM header in %s: a second %s line", in_.where(), f.keyword);
            skip_blanks();
            f.value = read_number(in_, f.name, f.max, false);
            f.seen = true;
            end_line(f.keyword);
            return;
        }
        fail(Outcome::malformed, "bad PAM header in %s: unknown header line %s", in_.where(),
               quoted(keyword.data(), keyword.size(), kShownBytes).c_str());
    }

    // The rest of the line, its outer blanks left out, joined to what
    // earlier TUPLTYPE lines gave.
    void read_tuple_type() {
        skip_blanks();
        std::string value;
        std::size_t kept = 0;  // through the last byte that is not a blank
        for (int c = in_.get(); c != '\n'; c = in_.get()) {
            if (c == EOF) ends_before_endhdr();
            if (value.size() > kShownBytes) continue;
            value += static_cast<char>(c);
            if (!is_space(c)) kept = value.size();
        }
        value.resize(kept);
        if (value.empty()) return;
        if (!tuple_type_.empty()) tuple_type_ += ' ';
        if (tuple_type_.size() <= kShownBytes) tuple_type_ += value;
    }

    // Refuses every PAM but a grayscale one, saying what it is and what to do.
    void check_grayscale() const {
        const std::uint32_t depth = fields_[kDepth].value;
        const std::string& type = tuple_type_;
        if (depth == 1 && (type.empty() || type == "GRAYSCALE")) return;
        const std::string shown = quoted(type.data(), type.size(), kShownBytes);
        const bool wide = sample_bytes(fields_[kMaxval].value) == 2;
        if (type.compare(0, 13, "BLACKANDWHITE") == 0) {
            refuse_image(in_.input(),
                         "a PAM bitmap image (tuple type " + shown +
                             "), whose edge image would be all zero (maxval 1)",
                         "convert it to a PGM image with maxval 255 first",
                         Conversion::from_bitmap, "pam", false, false);
        }
        if (type == "GRAYSCALE_ALPHA") {
            refuse_image(in_.input(), "a PAM image of gray and alpha (tuple type " + shown + ")",
                         "drop the alpha channel first", Conversion::drop_alpha, "pam", false,
                         wide);
        }
        const std::string what =
            type.empty() ? "a PAM image of depth " + std::to_string(depth)
                         : "a PAM image of tuple type " + shown + " and depth " +
                               std::to_string(depth);
        refuse_image(in_.input(),
                     what + ", not a grayscale one (depth 1, tuple type GRAYSCALE or none)",
                     "convert it to grayscale first", Conversion::to_gray, "pam", false, wide);
    }

    Reader& in_;
    Field fields_[4] = {
        {"WIDTH", "width", 2147483647, 0, false},
        {"HEIGHT", "height", 2147483647, 0, false},
        {"DEPTH", "depth", 2147483647, 0, false},
        {"MAXVAL", "maxval", 65535, 0, false},
    };
    std::string tuple_type_;
};

}  // namespace

Header read_pam_header(Reader& in) { return PamHeader(in).read(); }

}  // namespace vorlim
