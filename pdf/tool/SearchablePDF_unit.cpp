/*
 * Makes a temporary PDF from the page images and lays it over the input, so that the original
 * pages stay in the output. When pages are to be turned or straightened, the images become the
 * output themselves, since a layer made from turned images would not line up with the original
 * pages.
 */
#include "pdf/tool/SearchablePDF_unit.h"

#include <cstdio>
#include <iostream>

#include "pdf/base/Environment_unit.h"
#include "pdf/tool/ImagesToPDFWithOCR_unit.h"
#include "pdf/tool/OverlayPDF_unit.h"
#include "platform/fs.h"

namespace pdftool {

int32_t MakeSearchablePDF(const std::string& pdfInput, const std::string& imageFile, const std::string& output,
                          int32_t reserved, int32_t language, const TIMGParams& params, const TNotifyRecord&) {
  const TNotifyRecord quiet;
  // The same output rule as for images: input + ".pdf" by default, never
  // the input itself.
  std::string target;
  if (!CheckImagesInputAndOutput(pdfInput, output, target)) return -1;
  if (params.AutoRotate || params.Straighten)
    return ImagesToPDFWithOCR(imageFile, target, reserved, true, language, params, quiet);
  // Declared outside the try so that the handler can remove the file; it is still empty if finding
  // a name throws.
  std::string temp;
  try {
    temp = pdfbase::NewTempPDFName();
    TIMGParams layer = params;
    // Linearizing and encryption belong to the final file and are handed to OverlayPDF below; the
    // layer is written plain because it is read straight back in.
    layer.Linearize = false;
    layer.Encrypt = false;
    ImagesToPDFWithOCR(imageFile, temp, reserved, false, language, layer, quiet);
    int32_t result = -1;
    // The return code of the OCR run is not looked at: whether the file exists decides if there is
    // a layer.
    if (platform::fs::FileExists(temp)) {
      TSTAMPparams overlay;
      overlay.Encryption.Encrypt = params.Encrypt;
      if (params.Encrypt) {
        overlay.Encryption.EncryptMetadata = params.EncryptMetadata;
        overlay.Encryption.OwnerPassword = params.OwnerPassword;
        overlay.Encryption.UserPassword = params.UserPassword;
        overlay.Encryption.KeyLength = params.KeyLength;
        overlay.Encryption.UseAES = params.AES;
        overlay.Encryption.Permissions = params.Permissions;
      }
      overlay.Linearize = params.Linearize;
      overlay.PDFVersion = params.PDFVersion;
      overlay.Creator = params.Creator;
      result = OverlayPDF(pdfInput, temp, target, quiet, params.OpenPassword, overlay);
    } else {
      std::cout << "No text layer was made from " << imageFile << std::endl;
    }
    platform::fs::DeleteFile(temp);
    return result;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    if (!temp.empty()) platform::fs::DeleteFile(temp);
    return -2;
  }
}

}  // namespace pdftool
