/*
 * Interprets a byte stream as a terminal would and keeps the resulting text, for tests to query by
 * row or cell. Feed is a state machine whose state, parameters and half-built glyph live in
 * members, so a sequence or glyph may be split between calls. Finished glyphs go to Put and
 * finished control sequences to Control, both working on a cursor counted from 0; the queries
 * count rows and columns from 1.
 */
#include "harness/terminal_model.h"

#include <algorithm>

namespace kelbra {

namespace {

const std::string kBlank = " ";

// The numeric parameters of a control sequence; a private sequence ("?25l") has none that
// matter here.
std::vector<int> Numbers(const std::string& params) {
    std::vector<int> out;
    // Private sequences open with one of < = > ?, and these all sort after ';'.
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return out;
    int value = 0;
    bool any = false;
    for (char c : params) {
        if (c == ';') {
            // An empty parameter counts as 0, so ";5" gives 0 and 5, and no parameters at all give
            // a single 0.
            out.push_back(any ? value : 0);
            value = 0;
            any = false;
        } else if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing: 12345 becomes 9999.
            value = std::min(value * 10 + (c - '0'), 9999);
            any = true;
        }
    }
    out.push_back(any ? value : 0);
    return out;
}

}  // namespace

TerminalModel::TerminalModel(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows),
             std::vector<std::string>(static_cast<std::size_t>(columns), kBlank)) {}

void TerminalModel::Put(const std::string& glyph) {
    if (row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_)
        cells_[row_][column_] = glyph;
    if (column_ < columns_ - 1) ++column_;
}

// Blanks from one cell to another in reading order, both ends included. With 80 columns, Erase(2,
// 5, 4, 3) clears columns 5 to 79 of row 2, all of row 3 and columns 0 to 3 of row 4.
void TerminalModel::Erase(int fromRow, int fromColumn, int toRow, int toColumn) {
    for (int r = std::max(fromRow, 0); r <= toRow && r < rows_; ++r) {
        int first = r == fromRow ? fromColumn : 0;
        int last = r == toRow ? toColumn : columns_ - 1;
        for (int c = std::max(first, 0); c <= last && c < columns_; ++c) cells_[r][c] = kBlank;
    }
}

void TerminalModel::LineFeed() {
    if (row_ < rows_ - 1) {
        ++row_;
        return;
    }
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<std::size_t>(columns_), kBlank);
}

void TerminalModel::Control(char final) {
    std::vector<int> n = Numbers(params_);
    // A zero counts as missing, as in ESC[;5H, where the row falls back to 1 and the cursor lands
    // at row_ 0, column_ 4.
    auto arg = [&](std::size_t i, int fallback) {
        return i < n.size() && n[i] > 0 ? n[i] : fallback;
    };
    int mode = n.empty() ? 0 : n[0];
    switch (final) {
        case 'H':
        case 'f':
            row_ = arg(0, 1) - 1;
            column_ = arg(1, 1) - 1;
            break;
        case 'J':
            if (mode == 2 || mode == 3)
                Erase(0, 0, rows_ - 1, columns_ - 1);
            else if (mode == 1)
                Erase(0, 0, row_, column_);
            else
                Erase(row_, column_, rows_ - 1, columns_ - 1);
            break;
        case 'K':
            if (mode == 2)
                Erase(row_, 0, row_, columns_ - 1);
            else if (mode == 1)
                Erase(row_, 0, row_, column_);
            else
                Erase(row_, column_, row_, columns_ - 1);
            break;
        case 'A':
            row_ -= arg(0, 1);
            break;
        case 'B':
            row_ += arg(0, 1);
            break;
        case 'C':
            column_ += arg(0, 1);
            break;
        case 'D':
            column_ -= arg(0, 1);
            break;
        case 'G':
            column_ = arg(0, 1) - 1;
            break;
        default:
            break;  // colours and modes do not change the text
    }
    // The moves above may overshoot, as ESC[99;99H does; on 25 by 80 it ends at row_ 24, column_
    // 79.
    row_ = std::clamp(row_, 0, rows_ - 1);
    column_ = std::clamp(column_, 0, columns_ - 1);
}

void TerminalModel::Feed(std::string_view bytes) {
    raw_.append(bytes);
    for (unsigned char b : bytes) {
        if (state_ == State::Escape) {
            // A two-byte sequence other than CSI (ESC 7, ESC =, ...) moves nothing we model.
            state_ = b == '[' ? State::Csi : State::Normal;
            params_.clear();
            continue;
        }
        if (state_ == State::Csi) {
            if (b >= 0x40 && b <= 0x7E) {
                Control(static_cast<char>(b));
                state_ = State::Normal;
            } else {
                params_ += static_cast<char>(b);
            }
            continue;
        }
        if (glyphLeft_ > 0 && (b & 0xC0) == 0x80) {
            glyph_ += static_cast<char>(b);
            if (--glyphLeft_ == 0) Put(glyph_);
            continue;
        }
        // Any other byte drops an unfinished glyph and is then handled for itself.
        glyphLeft_ = 0;
        if (b == 0x1B)
            state_ = State::Escape;
        else if (b == '\r')
            column_ = 0;
        else if (b == '\n' || b == '\v' || b == '\f')
            LineFeed();
        else if (b == '\b')
            column_ = column_ > 0 ? column_ - 1 : 0;
        else if (b < 0x20)
            continue;  // bell and the like show nothing
        else if (b < 0x80)
            Put(std::string(1, static_cast<char>(b)));
        else {
            glyph_ = std::string(1, static_cast<char>(b));
            // The lead byte tells how many bytes follow: E2 94 80 sets 2 here, and the glyph
            // reaches its cell with the third byte.
            glyphLeft_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        }
    }
}

std::string TerminalModel::Row(int row) const {
    std::string s;
    if (row < 1 || row > rows_) return s;
    for (const std::string& g : cells_[row - 1]) s += g;
    return s;
}

std::string TerminalModel::Cells(int row, int column, int count) const {
    std::string s;
    if (row < 1 || row > rows_) return s;
    // The count is cut at the screen's edge: with 80 columns, Cells(1, 79, 5) gives two glyphs.
    for (int c = column - 1; c < column - 1 + count && c < columns_; ++c)
        if (c >= 0) s += cells_[row - 1][c];
    return s;
}

std::string TerminalModel::Text() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) s += Row(r) + "\n";
    return s;
}

bool TerminalModel::Shows(std::string_view text) const {
    // Each row ends in a newline here, so a phrase broken over two rows is not found.
    return Text().find(text) != std::string::npos;
}

bool TerminalModel::RowHas(int row, std::string_view text) const {
    return Row(row).find(text) != std::string::npos;
}

std::string TerminalModel::CellBeforeCursor() const {
    return column_ > 0 ? cells_[row_][column_ - 1] : std::string();
}

}  // namespace kelbra
