#pragma once
// CSV fields of list lines: one writer (AddCSVField) and one reader
// (ParseCSVField) that agree on quoting. A quoted field doubles its quotes.
//
// The reader works on a cursor (a 0-based byte position) into a text and
// never reads outside it. Pure functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// Appends one field to Line: Sep first when Line is not empty. Value is
// written in double quotes, with each quote doubled, when it holds a
// character below 32, a double quote or Sep, or when it is the first field
// of the line (Line was empty) and is empty or equals "ID" ignoring ASCII
// case (a first field "ID" would mark the line as a header to other tools).
void AddCSVField(std::string& Line, std::string_view Value, char Sep);

// Reads one field at Pos. Returns true when no field was found: at the end
// of Text, or at the end of an empty line (Pos is then just past its LF).
// Otherwise returns false with the field in Value and Pos past the field's
// Sep when there is one; Pos never moves past a CR or LF that ends the
// field, so the caller sees the end of the line.
bool ParseCSVField(std::string_view Text, std::size_t& Pos, char Sep, std::string& Value);

// Reads a quoted string at Pos: while Text[Pos] is Quote, the text up to the
// next Quote (or the end of Text) is appended to Value, and a doubled Quote
// yields one Quote. Pos ends past the closing Quote. Value starts empty.
void ExtractQuoted(std::string_view Text, std::size_t& Pos, char Quote, std::string& Value);

}  // namespace orvex
