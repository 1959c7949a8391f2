// libFuzzer target: any bytes read as XML form data (datasets, XFDF or any
// XML), then values set and the data written back as text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/XFAform_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdfcore::TXfaForm form(nullptr);
  try {
    form.LoadFromString(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  for (int i = 0; i < form.FieldCount && i < 64; ++i) form.GetFieldValue(i);
  if (form.FieldCount > 0) form.SetFieldValue(form.GetFieldName(0), "x<&>");
  try {
    form.GetDataXML();
  } catch (const std::exception&) {
  }
  return 0;
}
