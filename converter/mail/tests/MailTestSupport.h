#pragma once
// Builders of test messages: compressed RTF, compound-file mail items.
#include "platform/docfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mailtest {

std::string Le32(uint32_t v);
// A compressed-RTF stream of the given type and data, its header's sizes
// as given (compSize: the bytes after the size field).
std::string RtfStream(uint32_t compSize, uint32_t rawSize, uint32_t type, const std::string& data);
// "LZFu" with literal tokens only (every control byte 0).
std::string CompressLiterals(const std::string& raw);

// A mail item's tree.
platform::docfile::CompoundNode Stream(const std::string& name, std::string data);
platform::docfile::CompoundNode Storage(const std::string& name, std::vector<platform::docfile::CompoundNode> children);
// "__substg1.0_<id><type>" streams.
platform::docfile::CompoundNode Unicode(uint16_t id, const std::string& utf8);
platform::docfile::CompoundNode Ansi(uint16_t id, const std::string& bytes);
platform::docfile::CompoundNode Binary(uint16_t id, std::string bytes);
// The fixed-size property stream (header of headerSize bytes) holding
// PT_LONG values.
platform::docfile::CompoundNode Properties(size_t headerSize, std::vector<std::pair<uint16_t, uint32_t>> longs);
// Writes the tree as a compound file.
void WriteMsg(const std::string& path, const platform::docfile::CompoundNode& root);

// Internet messages: a multipart/related message of the given parts (its
// Content-Type followed by parameters), and parts for it, each with further
// header lines.
std::string RelatedMessage(const std::string& parameters, const std::vector<std::string>& parts);
std::string PngPart(const std::string& bytes, const std::string& headers);
std::string HtmlPart(const std::string& headers, const std::string& body);

}  // namespace mailtest
