// What a host terminal shows after the bytes the door wrote to it: a grid of cells holding one
// glyph each (as UTF-8) and the cursor. It knows enough of a terminal for what the door draws:
// cursor addressing and moves, erasing the screen or a line, carriage return, line feed and
// backspace, UTF-8 glyphs split across reads. Colours and modes change no text and are ignored;
// the door turns auto-wrap off, so writing in the last column stays there.
//
// It keeps the rules of the xterm family (xterm, tmux, the Linux console), the terminals most
// callers have today: erasing the screen (ESC[2J) leaves the cursor where it was, a line feed
// on the last row scrolls the screen up, and a form feed or vertical tab is a line feed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelbra {

struct TerminalModel {
    explicit TerminalModel(int rows = 25, int columns = 80);

    void Feed(std::string_view bytes);

    // Row `row` (from 1) as its glyphs; an empty text outside the screen.
    std::string Row(int row) const;
    // The glyphs of `count` cells from column `column` of row `row` (both from 1).
    std::string Cells(int row, int column, int count) const;
    // Every row, each ended by "\n".
    std::string Text() const;
    bool Shows(std::string_view text) const;
    bool RowHas(int row, std::string_view text) const;
    // The cursor (from 1), and the glyph in the cell just left of it (empty in column 1).
    int CursorRow() const { return row_ + 1; }
    int CursorColumn() const { return column_ + 1; }
    std::string CellBeforeCursor() const;

    int Rows() const { return rows_; }
    // Every byte fed so far.
    const std::string& Raw() const { return raw_; }

  private:
    void Put(const std::string& glyph);
    void Control(char final);
    void Erase(int fromRow, int fromColumn, int toRow, int toColumn);
    void LineFeed();

    int rows_;
    int columns_;
    std::vector<std::vector<std::string>> cells_;
    int row_ = 0;
    int column_ = 0;
    enum class State { Normal, Escape, Csi } state_ = State::Normal;
    std::string params_;
    std::string glyph_;
    int glyphLeft_ = 0;
    std::string raw_;
};

}  // namespace kelbra
