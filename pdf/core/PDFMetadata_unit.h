#pragma once
// The XMP metadata packet every saved file carries, made from the Info
// dictionary and the writer's settings as plain text (no XML library).
#include <string>
#include <string_view>

#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {

class TPDFWriter;

std::string BuildXMPPacket(TPDFWriter& writer);
// Puts the packet into the writer's metadata stream (uncompressed, /Type
// /Metadata, /Subtype /XML). Returns 0.
int BuildMetadataStream(TPDFWriter& writer);
// The Info value under Key as UTF-8 text (one reference resolved); empty
// for anything but a string. Returns the length.
size_t GetInfoTextUTF8(TPDFWriter& writer, std::string_view key, std::string& text);
void WriteInfoValue(TPDFWriter& writer, std::string& out, std::string_view key,
                    std::string_view defaultText);
std::string PDFDateToXMPDate(std::string_view pdfDate);
std::string TodayXMPDate();
std::string NewDocumentUUID();
std::string NewInstanceUUID();

}  // namespace pdfcore
