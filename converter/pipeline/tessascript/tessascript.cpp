// tessascript: runs one job event of a folder's JavaScript job script in a
// process of its own, so that a script that never ends can be killed with
// its process group.
//
//   tessascript <event> <helpers file> <script file> <exchange ticket> [value]...   (at most 7 values)
//
// The exchange functions (helpers file) and the script are compiled as two
// units, so that error lines are the script file's own. The global function
// named for the event is called with as many of the values as it declares
// parameters (0 to 7; more: not called). `new ActiveXObject("Varnel.Tessaline")`
// gives the exchange object with spt(ticket, name, value) and
// gpt(ticket, name), which read and write the job's exchange ticket and no
// other file.
//
// Exit codes: 0 done (also when the script has no such function); 1 usage;
// 2 a file could not be loaded (stdout: the reason); 3 a script error
// (stdout: four lines, number, line, column, message); 4 the script ran out
// of memory.
#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "converter/config/JobParamNames.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

constexpr size_t kMaxSourceSize = size_t(4) << 20;
// A script's heap is bounded: one that builds without end fails instead of
// taking the machine's memory.
constexpr size_t kHeapBudget = size_t(256) << 20;
constexpr int kMaxValues = 7;

// ---- the bounded allocator: a size header before every block ----------------
struct Budget {
  size_t used = 0;
};
constexpr size_t kHeader = 16;  // keeps the block's alignment

void* BudgetAlloc(void* udata, duk_size_t size) {
  auto* b = static_cast<Budget*>(udata);
  if (size == 0) return nullptr;
  if (size > kHeapBudget || b->used + size > kHeapBudget) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  b->used += size;
  return raw + kHeader;
}

void BudgetFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* b = static_cast<Budget*>(udata);
  unsigned char* raw = static_cast<unsigned char*>(ptr) - kHeader;
  size_t size;
  std::memcpy(&size, raw, sizeof size);
  b->used -= size;
  std::free(raw);
}

void* BudgetRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return BudgetAlloc(udata, size);
  if (size == 0) {
    BudgetFree(udata, ptr);
    return nullptr;
  }
  auto* b = static_cast<Budget*>(udata);
  unsigned char* raw = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old;
  std::memcpy(&old, raw, sizeof old);
  if (size > old && (size > kHeapBudget || b->used + (size - old) > kHeapBudget)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(raw, size + kHeader));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  b->used = b->used - old + size;
  return grown + kHeader;
}

void Fatal(void*, const char* msg) {
  std::printf("%s\n", msg ? msg : "fatal script engine error");
  std::fflush(stdout);
  std::_Exit(4);
}

// ---- the exchange object ---------------------------------------------------------
std::string exchangeTicket;

std::string ArgText(duk_context* ctx, duk_idx_t i) {
  if (duk_is_undefined(ctx, i) || duk_is_null(ctx, i)) return {};
  return duk_safe_to_string(ctx, i);
}

duk_ret_t Spt(duk_context* ctx) {
  if (ArgText(ctx, 0) != exchangeTicket) {
    duk_push_int(ctx, -1);
    return 1;
  }
  const int32_t r = config::SetTicketParam(exchangeTicket, ArgText(ctx, 1), ArgText(ctx, 2));
  duk_push_int(ctx, r);
  return 1;
}

duk_ret_t Gpt(duk_context* ctx) {
  const std::string value =
      ArgText(ctx, 0) == exchangeTicket ? config::GetTicketParam(exchangeTicket, ArgText(ctx, 1)) : std::string();
  duk_push_lstring(ctx, value.data(), value.size());
  return 1;
}

// new ActiveXObject(progID): only the converter's own exchange object exists.
duk_ret_t ActiveXObject(duk_context* ctx) {
  const std::string progID = ArgText(ctx, 0);
  if (!platform::text::SameText(platform::text::Trim(progID), "Varnel.Tessaline"))
    return duk_error(ctx, DUK_ERR_ERROR, "Automation server can't create object: %s", progID.c_str());
  duk_push_object(ctx);
  duk_push_c_function(ctx, Spt, 3);
  duk_put_prop_string(ctx, -2, "spt");
  duk_push_c_function(ctx, Gpt, 2);
  duk_put_prop_string(ctx, -2, "gpt");
  return 1;
}

// ---- error report -------------------------------------------------------------------
int32_t IntProp(duk_context* ctx, duk_idx_t err, const char* name) {
  int32_t v = 0;
  if (duk_is_object(ctx, err) && duk_get_prop_string(ctx, err, name) && duk_is_number(ctx, -1))
    v = duk_to_int32(ctx, -1);
  duk_pop(ctx);
  return v;
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

int ReportError(duk_context* ctx) {
  const duk_idx_t err = duk_get_top_index(ctx);
  std::string message;
  if (duk_is_error(ctx, err) && duk_get_prop_string(ctx, err, "message")) {
    message = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
  } else {
    if (duk_is_error(ctx, err)) duk_pop(ctx);
    message = duk_safe_to_string(ctx, err);
  }
  const int32_t number = IntProp(ctx, err, "number");
  const int32_t line = IntProp(ctx, err, "lineNumber");
  const int32_t column = IntProp(ctx, err, "columnNumber");
  std::printf("%d\n%d\n%d\n%s\n", number, line, column, OneLine(message).c_str());
  std::fflush(stdout);
  return 3;
}

bool RunUnit(duk_context* ctx, const std::string& source, const char* name) {
  duk_push_string(ctx, name);
  if (duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) != 0) return false;
  if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) return false;
  duk_pop(ctx);
  return true;
}

std::optional<std::string> Load(const char* path) {
  auto text = platform::fs::ReadFile(path, kMaxSourceSize);
  if (!text) std::printf("Unable to load the script file: %s\n", path);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 5 + kMaxValues) {
    std::fprintf(stderr, "usage: tessascript <event> <helpers file> <script file> <exchange ticket> [value]...\n");
    return 1;
  }
  const std::string event = argv[1];
  exchangeTicket = argv[4];
  const auto helpers = Load(argv[2]);
  if (!helpers) return 2;
  const auto script = Load(argv[3]);
  if (!script) return 2;

  Budget budget;
  duk_context* ctx = duk_create_heap(BudgetAlloc, BudgetRealloc, BudgetFree, &budget, Fatal);
  if (!ctx) {
    std::printf("Unable to create the script engine\n");
    return 4;
  }
  duk_push_c_function(ctx, ActiveXObject, 1);
  duk_put_global_string(ctx, "ActiveXObject");

  int rc = 0;
  if (!RunUnit(ctx, *helpers, "helpers") || !RunUnit(ctx, *script, argv[3])) {
    rc = ReportError(ctx);
  } else if (duk_get_global_lstring(ctx, event.data(), event.size()) && duk_is_function(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "length");
    const int declared = duk_to_int(ctx, -1);
    duk_pop(ctx);
    if (declared >= 0 && declared <= kMaxValues) {
      const int given = argc - 5;
      for (int i = 0; i < declared; ++i) {
        if (i < given) duk_push_string(ctx, argv[5 + i]);
        else duk_push_string(ctx, "");
      }
      if (duk_pcall(ctx, declared) != DUK_EXEC_SUCCESS) rc = ReportError(ctx);
    }
  }
  duk_destroy_heap(ctx);
  return rc;
}
