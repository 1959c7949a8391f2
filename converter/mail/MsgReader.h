#pragma once
// Outlook-style mail items (".msg", a compound file of property streams)
// read into a MailContent: header properties, one body (HTML, RTF with HTML
// or text unwrapped, or plain text), attachments, and embedded messages as
// compound files of their own.
#include "converter/mail/EmlReader.h"

namespace mail {

bool ReadMsg(const std::string& path, const ReadOptions& options, MailContent& content, std::string& error);

}  // namespace mail
