/*
 * Turns XFA form data or XFDF into a tree of named nodes and a flat list of dotted field names
 * with values, and writes edits back into a PDF. Loading parses the XML, builds FieldTree and
 * derives fields_ from it, where each name part gets an index suffix, as in form[0].item[1]. Edits
 * change fields_ and set Modified, so the tree lags behind until GetDataXML rebuilds it.
 * StoreDatasets works from fields_ directly and patches the document's own XML, which keeps the
 * parts that belong to no field.
 */
#include "pdf/core/XFAform_unit.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <unordered_map>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/log.h"
#include "platform/escape.h"
#include "platform/text.h"

namespace pdfcore {

namespace {

namespace text = platform::text;

// Only the predefined entities and character references; a DOCTYPE and
// whatever it declares are skipped, so nothing is expanded or fetched.
constexpr unsigned kReadOptions = pugi::parse_default;
// StoreDatasets writes the parsed document out again, so whitespace, comments, processing
// instructions and the declaration must survive parsing. Reading uses the plain defaults instead:
// they drop whitespace-only text, which would otherwise be the first child of an indented
// container and make ReadDataNodes take it for a field.
constexpr unsigned kStoreOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration |
                                   pugi::parse_comments | pugi::parse_pi;

// Input that cannot be read as XML data is damaged; a file that is not
// there is missing.
void Raise(const std::string& message, pdfbase::TPDFErrorKind kind = pdfbase::TPDFErrorKind::Damaged) {
  pdfbase::RaiseNamedError(message, "TXfaForm", kind);
}

// pugixml works on its own copy of the buffer, so the caller may pass a temporary string. Empty
// text raises too, because the parser reports a missing document element.
void Parse(pugi::xml_document& doc, std::string_view xml, unsigned options) {
  if (xml.size() > kMaxXmlBytes) Raise("XML text too large");
  const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto);
  if (!r) Raise(std::string("XML parse error: ") + r.description() + " at offset " + std::to_string(r.offset));
}

bool IsText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// The text of all descendants, comments and processing instructions left out.
void TextContent(pugi::xml_node n, std::string& out, int depth) {
  // The recursive walks here share this limit, so that deep nesting ends in an error and not in an
  // exhausted stack.
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  if (IsText(n)) {
    out += n.value();
    return;
  }
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) TextContent(c, out, depth + 1);
}

// The returned pointer stays valid while siblings are added: Children holds unique_ptrs, so growth
// of the vector moves the pointers and not the nodes. Prefixes depends on this.
TXfaNode* AddChild(TXfaNode* parent, std::string name, std::string type) {
  auto node = std::make_unique<TXfaNode>();
  node->Name = std::move(name);
  node->Type = std::move(type);
  parent->Children.push_back(std::move(node));
  return parent->Children.back().get();
}

void ReadDataNodes(TXfaNode* parent, pugi::xml_node start, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  for (pugi::xml_node x = start; x; x = x.next_sibling()) {
    if (x.type() != pugi::node_element) continue;
    pugi::xml_node first = x.first_child();
    // The first child decides the type: an element makes a prefix, while text or no child at all
    // makes a field. An empty element is thus a field with HasValue left unset.
    TXfaNode* node = AddChild(parent, x.name(), first && !IsText(first) ? "prefix" : "field");
    if (first && IsText(first)) {
      TextContent(x, node->Value, depth);
      node->HasValue = true;
    }
    ReadDataNodes(node, first, depth + 1);
  }
}

// The node for a dotted name below Parent; its last part is always new.
TXfaNode* EnsureFieldPath(const std::string& fullName, TXfaNode* parent) {
  size_t from = 0;
  for (size_t dot; (dot = fullName.find('.', from)) != std::string::npos; from = dot + 1) {
    const std::string part = fullName.substr(from, dot - from);
    // The reference is the map slot itself, so assigning found below also records the new prefix.
    // Without that, form[0].a and form[0].b would each get a form[0] of their own. The key
    // includes the suffix, which keeps row[0] and row[1] apart.
    TXfaNode*& found = parent->Prefixes[part];
    if (!found || found->Type != "prefix") found = AddChild(parent, part, "prefix");
    parent = found;
  }
  return AddChild(parent, fullName.substr(from), "field");
}

void ReadXfdfNodes(TXfaNode* root, pugi::xml_node start, TXfaNode* current, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  for (pugi::xml_node x = start; x; x = x.next_sibling()) {
    if (x.type() != pugi::node_element) continue;
    // An element without a name keeps the current field, which is how a value element reaches its
    // owner: with name "a.b" around a value of 7, this makes prefix a and field b, and the nested
    // element then sets b to 7.
    if (pugi::xml_attribute name = x.attribute("name")) current = EnsureFieldPath(name.value(), root);
    pugi::xml_node first = x.first_child();
    if (current && (!first || IsText(first))) {
      current->Type = "field";
      if (first) {
        // A further text element for the same field replaces the earlier value and is not appended
        // to it.
        current->Value.clear();
        TextContent(x, current->Value, depth);
        current->HasValue = true;
      }
    }
    ReadXfdfNodes(root, first, current, depth + 1);
  }
}

// "a[10]" -> name "a", index 10; a name without a suffix has index 0.
std::pair<std::string, long> SplitSuffix(const std::string& s) {
  const size_t open = s.find('[');
  if (open == std::string::npos || s.back() != ']') return {s, 0};
  // For "a[10]" open is 1 and the size 5, so two characters from position 2 are read. A suffix
  // that is no number, or a negative one, gives -1, which FindOrCreate refuses.
  const auto n = text::TryStrToInt(std::string_view(s).substr(open + 1, s.size() - open - 2));
  return {s.substr(0, open), n && *n >= 0 ? long(*n) : -1};
}

// Names compared ignoring case, then a numeric index suffix by its value,
// so that repeated rows keep their order (a[9] before a[10]).
bool NodeLess(const std::unique_ptr<TXfaNode>& a, const std::unique_ptr<TXfaNode>& b) {
  const auto [an, ai] = SplitSuffix(a->Name);
  const auto [bn, bi] = SplitSuffix(b->Name);
  // "a" and "a[0]" compare equal here, and the stable sort then leaves them in their existing
  // order.
  if (const int c = text::CompareText(an, bn); c != 0) return c < 0;
  return ai < bi;
}

void SortAndStrip(TXfaNode* node, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  // Sorting must come before the suffixes are erased, since they alone tell repeated rows apart.
  std::stable_sort(node->Children.begin(), node->Children.end(), NodeLess);
  for (auto& c : node->Children) {
    if (const size_t open = c->Name.find('['); open != std::string::npos) c->Name.erase(open);
    SortAndStrip(c.get(), depth + 1);
  }
}

// Text XML can hold: valid UTF-8 without the control characters it forbids.
std::string XmlText(std::string_view s) {
  std::string out = text::SanitizeUtf8(s);
  // Bytes below 0x20 do not occur inside a multi-byte UTF-8 sequence, so erasing single bytes
  // cannot split a character. The cast matters where char is signed: bytes from 0x80 up would be
  // negative and be erased as well.
  std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; });
  return out;
}

// For markup put together by hand in WriteNodes. StoreDatasets passes XmlText alone to pugixml,
// which escapes on output; escaping here as well would do it twice.
std::string EscapeXml(std::string_view s) { return platform::escape::EscapeMarkup(XmlText(s), platform::escape::kXmlText); }

void WriteNodes(const TXfaNode& node, std::string& out, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  for (const auto& c : node.Children) {
    if (c->Type == "prefix") {
      // The line break stands inside the tag, where XML ignores it, so the output gets lines
      // without adding whitespace to the data.
      out += "<" + c->Name + "\n>";
      WriteNodes(*c, out, depth + 1);
      out += "</" + c->Name + "\n>";
    } else if (c->Type == "field") {
      if (!c->Value.empty())
        out += "<" + c->Name + "\n>" + EscapeXml(c->Value) + "</" + c->Name + "\n>";
      else
        out += "<" + c->Name + "\n/>";
    }
  }
}

// Suffixes [k] within each run of siblings, the node's children first.
void NumberSiblings(TXfaNode* node, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  // Counts per name and per parent: siblings a, b, a become a[0], b[0], a[1].
  std::unordered_map<std::string, int> used;
  for (auto& c : node->Children) {
    NumberSiblings(c.get(), depth + 1);
    // The smallest free suffix: sibling names carry none of their own here.
    c->Name += "[" + std::to_string(used[c->Name]++) + "]";
  }
}

// The root's own name is not part of a path, so names are relative to the data element, which is
// also where StoreDatasets starts looking them up.
void CollectFields(const TXfaNode& node, const std::string& prefix,
                   std::vector<std::pair<std::string, std::string>>& out, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  for (const auto& c : node.Children) {
    if (!c->Children.empty()) CollectFields(*c, prefix + c->Name + ".", out, depth + 1);
    if (c->Type == "field") out.emplace_back(prefix + c->Name, c->Value);
  }
}

// Prefixes is left empty in the copy, because its pointers would lead into the source tree.
std::unique_ptr<TXfaNode> CopyTree(const TXfaNode& node, int depth) {
  if (depth > kMaxXmlDepth) Raise("XML nested too deeply");
  auto copy = std::make_unique<TXfaNode>();
  copy->Name = node.Name;
  copy->Type = node.Type;
  copy->Value = node.Value;
  copy->HasValue = node.HasValue;
  for (const auto& c : node.Children) copy->Children.push_back(CopyTree(*c, depth + 1));
  return copy;
}

// Bytes from 0x80 up are accepted without decoding, so names with non-ASCII letters pass.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.';
}
bool IsXmlName(std::string_view s) {
  if (s.empty() || !IsNameStart(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return IsNameChar(static_cast<unsigned char>(c)); });
}

// Rows are created one at a time; an index far beyond the present rows is
// refused.
constexpr long kMaxNewRows = 10000;

// The elements of a parent by name, built when a parent is first visited, so
// that finding a row costs the same however many rows there are.
class TChildIndex {
public:
  // The children are listed only on the first visit. Whoever adds an element later must also push
  // it to the returned vector, as FindOrCreate does, or the index no longer matches the document.
  std::vector<pugi::xml_node>& Rows(pugi::xml_node parent, const std::string& name) {
    auto [it, fresh] = parents_.try_emplace(parent.internal_object());
    if (fresh)
      for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) it->second[c.name()].push_back(c);
    return it->second[name];
  }

private:
  std::unordered_map<const void*, std::unordered_map<std::string, std::vector<pugi::xml_node>>> parents_;
};

// The element of a suffixed path below Data, created where missing (after
// the last row of its name); a null node for a name that is no XML name.
pugi::xml_node FindOrCreate(TChildIndex& index, pugi::xml_node data, const std::string& path) {
  pugi::xml_node at = data;
  size_t from = 0;
  for (;;) {
    const size_t dot = path.find('.', from);
    const auto [name, row] = SplitSuffix(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    // The limit applies to the index itself, whatever rows exist: [10000] passes and [10001] gives
    // the null node.
    if (!IsXmlName(name) || row < 0 || row > kMaxNewRows) return {};
    std::vector<pugi::xml_node>& rows = index.Rows(at, name);
    // Missing rows in between are created too: with one item present, item[2] adds two, each
    // directly after the last, so that position and index agree.
    while (long(rows.size()) <= row)
      rows.push_back(rows.empty() ? at.append_child(name.c_str()) : at.insert_child_after(name.c_str(), rows.back()));
    at = rows[size_t(row)];
    if (dot == std::string::npos) return at;
    from = dot + 1;
  }
}

struct TStringWriter : pugi::xml_writer {
  std::string Text;
  // pugixml delivers its output in several chunks, so each is appended.
  void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

TPDFStream* AsStream(TPDFObject* o) { return o && o->IsStream() ? static_cast<TPDFStream*>(o) : nullptr; }

}  // namespace

TPDFDictionary* GetFormDictionary(TPDFDocument* document) {
  if (!document) return nullptr;
  // A form held by the document itself wins; the catalog lookup serves writers that have none set.
  if (document->AcroForm) return document->AcroForm;
  if (auto* w = dynamic_cast<TPDFWriter*>(document); w && w->Catalog) {
    TPDFObject* f = w->ResolveObject(w->Catalog->GetValue("AcroForm"));
    return f && f->IsDictionary() ? static_cast<TPDFDictionary*>(f) : nullptr;
  }
  return nullptr;
}

TXfaForm::TXfaForm(TPDFDocument* document) : Document(document) {
  TPDFDictionary* form = GetFormDictionary(document);
  HasXFA = form && form->GetValue("XFA");
  // With an XFA entry that yields no readable XML, the exception leaves the constructor; without
  // an entry the form is simply not loaded.
  if (HasXFA) Load(ReadXfaText(document));
}

std::string TXfaForm::ReadXfaText(TPDFDocument* document) {
  TPDFDictionary* form = GetFormDictionary(document);
  TPDFObject* xfa = form ? document->ResolveObject(form->GetValue("XFA")) : nullptr;
  if (TPDFStream* s = AsStream(xfa)) return GetStreamContentAsString(s, true);
  std::string out;
  // The entries are names and streams in turn. AsStream gives null for the names, and the streams
  // are joined in order because each may hold just a fragment of one XML document.
  if (xfa && xfa->IsArray())
    for (TPDFObject* e : static_cast<TPDFArray*>(xfa)->Items)
      if (TPDFStream* s = AsStream(document->ResolveObject(e))) {
        out += GetStreamContentAsString(s, true);
        if (out.size() > kMaxXmlBytes) Raise("XML text too large");
      }
  return out;
}

int TXfaForm::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    // The old fields are cleared before raising, so a caller that catches the error does not go on
    // with data from an earlier load.
    FieldTree.reset();
    RebuildList();
    Raise("Cannot open " + fileName, pdfbase::TPDFErrorKind::ResourceMissing);
  }
  std::string bytes;
  char buffer[65536];
  // The last, short block makes read fail but still sets gcount. A file of 70000 bytes gives
  // 65536, then 4464 with a failed read, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, size_t(in.gcount()));
    if (bytes.size() > kMaxXmlBytes) {
      FieldTree.reset();
      RebuildList();
      Raise("XML file too large: " + fileName);
    }
  }
  Load(bytes);
  return 0;
}

void TXfaForm::LoadFromString(std::string_view xml) { Load(xml); }

void TXfaForm::Load(std::string_view xml) {
  Modified = false;
  FieldTree.reset();
  try {
    pugi::xml_document doc;
    Parse(doc, xml, kReadOptions);
    Encoding = "UTF-8";
    auto byName = [&doc](const char* name) {
      return doc.find_node([name](pugi::xml_node n) {
        return n.type() == pugi::node_element && std::string_view(n.name()) == name;
      });
    };
    // The candidates go from the outer element to the inner one; XFDF is tried next, and failing
    // that the whole document is read as plain data.
    pugi::xml_node data = byName("xfa:datasets");
    if (!data) data = byName("datasets");
    if (!data) data = byName("xfa:data");
    if (data) {
      if (std::string_view(data.first_child().name()) == "xfa:data") data = data.first_child();
      FieldTree = std::make_unique<TXfaNode>();
      FieldTree->Name = data.name();
      FieldTree->Type = "root";
      ReadDataNodes(FieldTree.get(), data.first_child(), 1);
    } else if (pugi::xml_node xfdf = byName("xfdf")) {
      if (std::string_view(xfdf.first_child().name()) == "fields") xfdf = xfdf.first_child();
      FieldTree = std::make_unique<TXfaNode>();
      FieldTree->Type = "root";
      ReadXfdfNodes(FieldTree.get(), xfdf.first_child(), nullptr, 1);
      // XFDF names may carry suffixes of their own, which must be turned into order and removed
      // before NumberSiblings adds fresh ones. Element names in the other branches have none.
      SortAndStrip(FieldTree.get(), 0);
    } else {
      FieldTree = std::make_unique<TXfaNode>();
      FieldTree->Type = "root";
      ReadDataNodes(FieldTree.get(), doc.first_child(), 1);
    }
  } catch (...) {
    // A partly built tree is dropped and the list emptied with it, so the two agree even after a
    // failure.
    FieldTree.reset();
    RebuildList();
    throw;
  }
  RebuildList();
}

void TXfaForm::RebuildList() {
  fields_.clear();
  if (FieldTree) {
    // Numbering changes the names, so it is done on a copy; FieldTree keeps the plain names that
    // WriteNodes needs for its tags.
    std::unique_ptr<TXfaNode> copy = CopyTree(*FieldTree, 0);
    NumberSiblings(copy.get(), 0);
    CollectFields(*copy, "", fields_, 0);
  }
  FieldCount = int(fields_.size());
}

void TXfaForm::RebuildTreeFromList() {
  FieldTree = std::make_unique<TXfaNode>();
  FieldTree->Type = "root";
  for (const auto& [name, value] : fields_) {
    // The suffixed names go in as they are, so rows stay separate while the tree grows;
    // SortAndStrip then puts them in order and restores plain names.
    TXfaNode* node = EnsureFieldPath(name, FieldTree.get());
    node->Value = value;
    node->HasValue = true;
  }
  SortAndStrip(FieldTree.get(), 0);
  Modified = false;
}

std::string TXfaForm::GetFieldName(int index) const {
  // A negative index reads the first field; one past the end gives an empty string.
  index = std::max(index, 0);
  return size_t(index) < fields_.size() ? fields_[size_t(index)].first : std::string();
}

std::string TXfaForm::GetFieldValue(int index) const {
  index = std::max(index, 0);
  return size_t(index) < fields_.size() ? fields_[size_t(index)].second : std::string();
}

void TXfaForm::SetFieldValue(const std::string& fieldName, const std::string& value) {
  Modified = true;
  // Matches are removed ignoring case and the field is added at the end, so its index changes and
  // a name not yet known creates a new field.
  std::erase_if(fields_, [&](const auto& e) { return text::SameText(e.first, fieldName); });
  fields_.emplace_back(fieldName, value);
  FieldCount = int(fields_.size());
}

std::string TXfaForm::GetDataXML() {
  if (Modified) RebuildTreeFromList();
  if (!FieldTree) return {};
  std::string out = "<xfa:data xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"\n>";
  WriteNodes(*FieldTree, out, 0);
  out += "</xfa:data\n>";
  return out;
}

// Returns -1 when there is no XFA entry, no target stream or no xfa:data inside xdp:xdp. The
// target is changed only after the new XML is complete, so these exits and parse errors leave it
// as it was.
int TXfaForm::StoreDatasets(TPDFDocument* document) {
  TPDFDictionary* form = GetFormDictionary(document);
  TPDFObject* xfa = form ? document->ResolveObject(form->GetValue("XFA")) : nullptr;
  if (!xfa) return -1;
  TPDFStream* target = AsStream(xfa);
  if (!target && xfa->IsArray()) {
    auto* items = static_cast<TPDFArray*>(xfa);
    // The stream follows its name, so the loop stops one entry early to keep i + 1 within the
    // array.
    for (int i = 0; i + 1 < items->Count(); ++i)
      if (TPDFObject* n = items->Items[size_t(i)]; n && n->IsString() && static_cast<TPDFString*>(n)->Value == "datasets") {
        target = AsStream(document->ResolveObject(items->Items[size_t(i + 1)]));
        break;
      }
  }
  if (!target) return -1;
  pugi::xml_document doc;
  // The joined text is parsed even if just one packet gets replaced, since a single packet need
  // not be well-formed and xdp:xdp may open in another stream.
  Parse(doc, ReadXfaText(document), kStoreOptions);
  Encoding = "UTF-8";
  pugi::xml_node xdp = doc.find_node([](pugi::xml_node n) {
    return n.type() == pugi::node_element && std::string_view(n.name()) == "xdp:xdp";
  });
  pugi::xml_node datasets = xdp ? xdp.child("xfa:datasets") : pugi::xml_node();
  pugi::xml_node data = datasets ? datasets.find_node([](pugi::xml_node n) {
    return n.type() == pugi::node_element && std::string_view(n.name()) == "xfa:data";
  })
                                 : pugi::xml_node();
  if (!data) return -1;
  // Holds handles into doc, so it must not outlive this call.
  TChildIndex index;
  for (const auto& [name, value] : fields_) {
    pugi::xml_node at = FindOrCreate(index, data, name);
    if (!at) {
      platform::log::Line("XFA field name skipped: " + name);
      continue;
    }
    while (at.first_child()) at.remove_child(at.first_child());
    // An empty value leaves the element in place without content.
    if (!value.empty()) at.append_child(pugi::node_pcdata).set_value(XmlText(value).c_str());
  }
  TStringWriter out;
  if (target == xfa) {
    // The declaration names the encoding the bytes are written in.
    if (pugi::xml_node decl = doc.first_child(); decl.type() == pugi::node_declaration)
      if (pugi::xml_attribute enc = decl.attribute("encoding")) enc.set_value("UTF-8");
    // A single stream holds everything, so the whole document is written. The flag stops pugixml
    // from adding a default declaration; one that was parsed is still written.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  } else {
    // In an array the other packets have their own streams, so only the datasets element goes into
    // this one.
    datasets.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  }
  // Both entries describe the old bytes, so they go before the plain text is set and compressed
  // anew.
  target->Dictionary->Remove("Filter");
  target->Dictionary->Remove("DecodeParms");
  target->SetStreamContent(out.Text);
  target->EncodeContent("FlateDecode");
  return 0;
}

}  // namespace pdfcore
