#pragma once
// Reading and cutting bare CFF font programs (the "CFF " table of an
// OpenType font, or a .cff file). Every offset and count is checked against
// the data; a program that does not hold together is refused, never read
// past its end.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace pdfcore {

struct TCFFIndex {
  uint32_t Count = 0;
  size_t Start = 0, End = 0;     // the whole INDEX in the data
  size_t DataBase = 0;           // offsets count from here (the byte before the data)
  std::vector<uint32_t> Offsets; // Count + 1, checked ascending and inside the data
  std::span<const uint8_t> Item(std::span<const uint8_t> data, uint32_t i) const {
    return data.subspan(DataBase + Offsets[i], Offsets[i + 1] - Offsets[i]);
  }
};
// False when the INDEX does not lie inside the data.
bool ReadCFFIndex(std::span<const uint8_t> data, size_t pos, TCFFIndex& index);

// Operator (two-byte operators as 1200 + second byte) -> operands, plus the
// raw bytes of each entry in order.
struct TCFFDictEntry {
  int Operator = 0;
  std::vector<double> Operands;
  std::span<const uint8_t> Raw;  // operands and operator as read
};
// False for a malformed DICT.
bool ReadCFFDict(std::span<const uint8_t> data, std::vector<TCFFDictEntry>& entries);

struct TCFFInfo {
  bool IsCIDKeyed = false;
  std::string FontName;
  uint32_t NumGlyphs = 0;
  // Glyph number -> SID (name-keyed) or CID (CID-keyed); glyph 0 is 0.
  std::vector<uint16_t> Charset;
};
// Raises EPDFError when the program does not hold together.
TCFFInfo ReadCFFInfo(std::span<const uint8_t> cff);
// A program in which every glyph not in Keep (by glyph number) is emptied
// and the subroutines no kept glyph calls are emptied; glyph numbers,
// charset and everything else stay. Raises EPDFError for a broken program.
std::string SubsetCFF(std::span<const uint8_t> cff, const std::vector<bool>& keep);

// INDEX bytes of the items.
std::string BuildCFFIndex(const std::vector<std::string>& items);
// A DICT integer operand in its 5-byte form.
std::string CFFLongOperand(int32_t value);

// The bytes of the "CFF " table of an sfnt font (DirectoryOffset of a
// collection member); empty when it has none.
std::span<const uint8_t> FindSfntTable(std::span<const uint8_t> file, size_t directoryOffset, const char* tag);

}  // namespace pdfcore
