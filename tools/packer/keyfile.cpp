#include "keyfile.h"

#include <cstring>

#include "package/signature.h"

namespace {
// DER of the two forms for P-256, up to the scalar, between scalar and
// point, with lengths fixed by the curve.
const unsigned char kPkcs8Head[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
                                    0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                    0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
const unsigned char kPkcs8Mid[] = {0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};
const unsigned char kSec1Head[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
const unsigned char kSec1Mid[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                  0x03, 0x01, 0x07, 0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};

std::string Bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

bool Match(const std::string& der, const unsigned char* head, size_t headLen, const unsigned char* mid,
           size_t midLen, std::string& d, std::string& point) {
  if (der.size() != headLen + 32 + midLen + 64) return false;
  if (der.compare(0, headLen, Bytes(head, headLen)) != 0) return false;
  if (der.compare(headLen + 32, midLen, Bytes(mid, midLen)) != 0) return false;
  d = der.substr(headLen, 32);
  point = der.substr(headLen + 32 + midLen);
  return true;
}

// The base64 body between the BEGIN and END lines of the named block.
bool PemBody(const std::string& pem, const std::string& label, std::string& body) {
  std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
  size_t a = pem.find(begin);
  if (a == std::string::npos) return false;
  a += begin.size();
  size_t b = pem.find(end, a);
  if (b == std::string::npos) return false;
  body.clear();
  for (size_t i = a; i < b; ++i)
    if (pem[i] != '\r' && pem[i] != '\n' && pem[i] != ' ' && pem[i] != '\t') body += pem[i];
  return true;
}
}  // namespace

std::string EncodeP256PrivateKeyPem(const std::string& d, const std::string& point) {
  std::string der = Bytes(kPkcs8Head, sizeof kPkcs8Head) + d + Bytes(kPkcs8Mid, sizeof kPkcs8Mid) + point;
  std::string b64 = Base64Encode(der);
  std::string out = "-----BEGIN PRIVATE KEY-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END PRIVATE KEY-----\n";
}

bool DecodeP256PrivateKeyPem(const std::string& pem, std::string& d, std::string& point, std::string& error) {
  std::string body, der;
  if (PemBody(pem, "PRIVATE KEY", body)) {
    if (Base64Decode(body, der) && Match(der, kPkcs8Head, sizeof kPkcs8Head, kPkcs8Mid, sizeof kPkcs8Mid, d, point))
      return true;
  } else if (PemBody(pem, "EC PRIVATE KEY", body)) {
    if (Base64Decode(body, der) && Match(der, kSec1Head, sizeof kSec1Head, kSec1Mid, sizeof kSec1Mid, d, point))
      return true;
  } else {
    error = "not a PEM private key (no BEGIN PRIVATE KEY or BEGIN EC PRIVATE KEY line)";
    return false;
  }
  error = "not an unencrypted ECDSA P-256 private key with its public point";
  return false;
}
