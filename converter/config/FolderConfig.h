#pragma once
// The folder list "configs/inputFolders.cfg" and the per-folder settings
// files "configs/<ID>.cfg": XML in UTF-8, read and written only here.
//
// Values are stored in the forms of their fields: escaped texts go through
// XmlEscape before the XML writer escapes them again (so "&" is stored as
// "&amp;amp;"), Booleans as "True"/"False", numbers with ".", passwords
// scrambled. A missing or malformed attribute reads as its read default.
//
// Files are replaced atomically: a failed save leaves the previous file as
// it was. Folder files hold passwords and are kept 0600.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "converter/config/JobOptions.h"

namespace config {

class EFolderConfigError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---- value forms ----------------------------------------------------------------
// Removes NUL characters, then replaces "&", '"', "<", ">" and "'" by their
// entities, in that order.
std::string XmlEscape(std::string_view text);
// Replaces "&quot;", "&lt;", "&gt;", "&apos;" and last "&amp;".
std::string XmlUnescape(std::string_view text);

// The attribute of that exact name of the element, in its value form, or def
// when it is missing or (for the non-text forms) unreadable. The string form
// applies XmlUnescape.
std::string GetXmlAttrString(const pugi::xml_node& element, std::string_view name, std::string_view def);
// "True"/"False" in any letter case, or an integer (0 false, else true).
bool GetXmlAttrBool(const pugi::xml_node& element, std::string_view name, bool def);

// ---- files ------------------------------------------------------------------------------
// Reads and parses an XML file of the configuration (at most 16 MiB).
// Throws EFolderConfigError when it cannot be read or parsed.
void LoadXmlDocument(pugi::xml_document& doc, const std::string& fileName);
// The three-line skeleton ("<?xml ...?>", "<root>", "</root>", each ended by
// CR LF) written as a new file; false (nothing thrown) when that fails.
bool WriteXmlSkeleton(std::string_view rootName, const std::string& fileName);
// The exact skeleton bytes of an empty folder file.
std::string EmptyConfigText();
// Serialises the document in UTF-8 and replaces the file with it atomically.
// A null document does nothing and succeeds. False (error set) on failure.
bool SaveXmlDocument(const pugi::xml_document* document, const std::string& fileName, bool secret,
                     std::string* error = nullptr);

// ---- folder list -------------------------------------------------------------------------
// A configuration ID is a file name: not empty, without "/", "\" or "..".
bool IsValidFolderID(std::string_view id);
// <Path>configs/ + the upper-cased ID + ".cfg"; empty for an invalid ID.
std::string FolderConfigFileName(std::string_view id);
// <Path>configs/inputFolders.cfg
std::string InputFolderListFileName();

// Replaces list with the entries of the folder list: Name as stored (letter
// case kept), ID upper-cased. Entries with a missing Name or an invalid ID
// are skipped (logged). An unreadable file leaves the list empty.
void ReadInputFolderList(inFoldersIDA& list);
// Writes InputFolders as the folder list. Entries with an invalid ID are
// not written (logged). When the file changed since InputFoldersOnDisk, an
// entry added there by hand is kept and one removed there stays removed;
// the list in memory takes both. False, logged and said in why, when the
// file could not be replaced, or when it cannot be read (never overwritten
// then: it was edited by hand).
bool UpdateInputFolderList(std::string* why = nullptr);

// ---- folder files --------------------------------------------------------------------------
// Reads a folder file over job. Throws EFolderConfigError (job unchanged)
// when the file cannot be read or parsed.
void ReadFolderConfig(const std::string& fileName, JobOptions& job);
// Writes job as a folder file (0600), replacing the file atomically. Throws
// EFolderConfigError when that fails; the previous file then stays.
void WriteFolderConfig(const std::string& fileName, const JobOptions& job);
// Writes job to the file of every folder-list entry whose Name is the job's
// InputFolder (exact comparison; a trailing "/" does not count). False when
// an entry's file could not be written or its ID is invalid (logged).
bool SaveFolderConfigByID(const JobOptions& job);

// Element readers (the element's record is filled over what it holds).
void ReadFolderConfigElement(const pugi::xml_node& element, JobOptions& job);
void ReadAssociationElement(const pugi::xml_node& element, metka& rule);
void ReadParserElement(const pugi::xml_node& element, TParserInfo& info);
void ReadAddinElement(const pugi::xml_node& element, TAddinInfo& addin);
// A signature appearance ("name", "SignatureName", then the appearance
// attributes the signing add-in stores), read over settings; an invisible
// one reads no further than its signature name.
void ReadAppearanceElement(const pugi::xml_node& element, TSignSettings& settings);
// Element writers: set the element's attributes in their stored order.
void WriteFolderConfigElement(pugi::xml_node& element, const JobOptions& job);
void WriteAssociationElement(pugi::xml_node& element, const metka& rule);
void WriteParserElement(pugi::xml_node& element, const TParserInfo& info);
void WriteAddinElement(pugi::xml_node& element, const TAddinInfo& addin);
void WriteAppearanceElement(pugi::xml_node& element, const TSignSettings& settings);

}  // namespace config
