#pragma once
// The job's settings, one row a field: its member, its attribute in the
// folder file, its key in a ticket's "JO" section, whether clients may name
// it as a job parameter, and its value forms. The folder file, the ticket
// writer and reader and the job-parameter names are all driven from these
// rows, so that a new setting is one row beside its member.
#include <string_view>
#include <vector>

#include "converter/config/detail/FieldTables.h"
#include "converter/config/JobOptions.h"

namespace config::jobfields {

// Where the ticket reader takes a key. Keys with a rule of their own (a
// path check, synonyms, a default other than the job's value) are read by
// that rule; the others are read plainly, a group at a time, at the step
// of the reading order that the group belongs to.
enum class TicketRead {
  None,  // not a ticket key
  Own,   // read by its own rule
  Mail, Flags, Job, Fax, Pdf, Distiller, Security, DocInfo, Viewer, Raster,
};

struct TicketSide {
  TicketRead read = TicketRead::None;
  fields::Form form = fields::Form::Text;
  const std::vector<std::string_view>* enums = nullptr;
  bool written = false;  // false: a key clients may give, never written by the converter
};

struct FolderSide {
  std::string_view key;  // empty: not stored in folder files
  fields::Form form = fields::Form::Text;
  // Attributes are written in increasing position; a new one takes the next
  // free number.
  int position = 0;
  // What a folder file without the attribute gives, in the file's own form
  // (empty: the zero value, or a default that is not a constant).
  std::string_view missing;
};

struct JobField {
  // The member's name: also the field's ticket key and job-parameter name,
  // where it has them.
  std::string_view name;
  fields::Accessor<JobOptions> get;
  TicketSide ticket;
  FolderSide folder;
  bool parameter = false;  // clients may set it by name as a job parameter
};

// Ticket fields in the order tickets carry them, then folder-only fields.
const std::vector<JobField>& JobFields();

// The views the files' generic readers and writers walk.
fields::Field<JobOptions> TicketField(const JobField& f);
fields::Field<JobOptions> FolderField(const JobField& f);

}  // namespace config::jobfields
