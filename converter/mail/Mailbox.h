#pragma once
// Mailboxes (".mbx", the mbox layout: messages one after another, each
// beginning with a "From " line): each message becomes an ".eml" part.
#include "converter/mail/EmlReader.h"

namespace mail {

bool ReadMailbox(const std::string& path, const ReadOptions& options, MailContent& content, std::string& error);

}  // namespace mail
