#include "publish.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "agent_header.h"
#include "crypto.h"
#include "inspect.h"
#include "manifest.h"
#include "package/signature.h"
#include "paths/utils.h"

namespace {
int Fail(const std::string& problem) {
  std::fprintf(stderr, "packer: %s\n", problem.c_str());
  return 1;
}
int Usage(const std::string& problem) {
  std::fprintf(stderr, "packer: %s (see packer --help)\n", problem.c_str());
  return 2;
}

bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Writes under a temporary name, then replaces the file.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
#ifdef _WIN32
  if (ok) std::remove(path.c_str());
#endif
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

struct Line {
  std::string text, end;
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    Line l;
    if (nl == std::string::npos) {
      l.text = text.substr(pos);
      pos = text.size();
    } else {
      l.text = text.substr(pos, nl - pos);
      l.end.push_back('\n');
      pos = nl + 1;
    }
    if (!l.text.empty() && l.text.back() == '\r') {
      l.text.pop_back();
      l.end.insert(l.end.begin(), '\r');
    }
    lines.push_back(l);
  }
  return lines;
}

bool IsSection(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  if (name) *name = Trim(t.substr(1, close - 1));
  return true;
}

bool IsKey(const std::string& line, const std::string& key) {
  size_t eq = line.find('=');
  return eq != std::string::npos && SameText(Trim(line.substr(0, eq)), key);
}

// [first, last) lines of the first section of that name; false when absent.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& first, size_t& last) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!IsSection(lines[i].text, &name) || !SameText(name, section)) continue;
    first = i + 1;
    last = first;
    while (last < lines.size() && !IsSection(lines[last].text, nullptr)) ++last;
    return true;
  }
  return false;
}

std::string Join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.text + l.end;
  return out;
}

std::string ReadText(const std::string& path, bool& ok) {
  std::string bytes;
  ok = ReadWholeFile(path, bytes);
  return bytes;
}

struct Published {
  const char* what;     // "update" or "inform"
  const char* section;  // of the INFO file
  const char* nameKey;
  const char* sizeKey;
  const char* hashKey;
};
const Published kUpdate{"update", "NewSetup", "NameOfUpdateFile", "SizeOfUpdateFile", "Sha256OfUpdateFile"};
const Published kInform{"inform", "AutoInform", "NameOfInformFile", "SizeOfInformFile", "Sha256OfInformFile"};

// Writes name (when the INFO file names none), size and hash of one file.
bool PublishFile(std::string& info, const Published& p, const std::string& path, std::string& error) {
  std::string name = ExtractFileName(path);
  std::string named = Trim(IniGet(info, p.section, p.nameKey));
  if (named.empty()) {
    info = IniSet(info, p.section, p.nameKey, name);
  } else if (!SameText(ExtractFileName(named), name)) {
    error = std::string(p.section) + " " + p.nameKey + " names \"" + named + "\", but the " + p.what + " file is \"" +
            name + "\"";
    return false;
  }
  std::string digest;
  if (!Sha256OfFile(path, digest, error)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  long long size = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (f) std::fclose(f);
  if (size < 0 || size > 0x7FFFFFFF) {
    error = "cannot size " + path + " (or it is 2 GB or more)";
    return false;
  }
  info = IniSet(info, p.section, p.sizeKey, std::to_string(size));
  info = IniSet(info, p.section, p.hashKey, HexText(digest));
  std::printf("%s file %s: %lld bytes, SHA-256 %s\n", p.what, name.c_str(), size, HexText(digest).c_str());
  return true;
}

// Options of the form --name value, and flags without one.
struct Options {
  std::vector<std::string> values;  // by position in the list of names
  std::vector<bool> flags;
};
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& names,
                  const std::vector<std::string>& flagNames, Options& o, std::string& problem) {
  o.values.assign(names.size(), "");
  o.flags.assign(flagNames.size(), false);
  for (size_t i = 0; i < args.size(); ++i) {
    size_t f = 0;
    while (f < flagNames.size() && args[i] != flagNames[f]) ++f;
    if (f < flagNames.size()) {
      o.flags[f] = true;
      continue;
    }
    size_t k = 0;
    while (k < names.size() && args[i] != names[k]) ++k;
    if (k == names.size()) {
      problem = "unexpected argument \"" + args[i] + "\"";
      return false;
    }
    if (i + 1 >= args.size()) {
      problem = names[k] + " needs a value";
      return false;
    }
    o.values[k] = args[++i];
  }
  return true;
}

int64_t TodayUtc() { return int64_t(std::time(nullptr)) / 86400; }

bool AllDigits(const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos; }

// A plain message for the usual mix-ups, before the key reaches the
// cryptography library (whose decoder errors say nothing to a publisher).
bool LooksLikePrivateKey(const std::string& text, std::string& why) {
  std::string point;
  if (ParsePublisherKey(text, point) || text.find("BEGIN PUBLIC KEY") != std::string::npos) {
    why = "this is a public key; publish signs with the private key (the first file that packer keygen wrote), "
          "the public key goes into the agent's manifest and to packer verify";
    return false;
  }
  if (text.find("BEGIN ENCRYPTED PRIVATE KEY") != std::string::npos) {
    why = "the private key is encrypted; publish needs it unencrypted (PEM as packer keygen writes it)";
    return false;
  }
  if (text.find("-----BEGIN PRIVATE KEY-----") == std::string::npos &&
      text.find("-----BEGIN EC PRIVATE KEY-----") == std::string::npos) {
    why = "not a private key (no BEGIN PRIVATE KEY line); give the private-key file that packer keygen wrote";
    return false;
  }
  return true;
}

// Why an agent with header `agent` would refuse the update package at
// `path`: not a whole setup, or header fields that are not the agent's.
std::vector<std::string> UpdateRefusals(const AgentHeader& agent, const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& p : PackageProblems(path)) out.push_back("not a whole setup: " + p);
  AgentHeader pkg;
  std::string error;
  if (!ReadAgentHeader(path, pkg, error)) return out.empty() ? std::vector<std::string>{error} : out;
  for (const std::string& d : HeaderDifferences(agent, pkg)) out.push_back(d);
  return out;
}

bool ReadAgent(const std::string& path, AgentHeader& a, std::string& error) {
  if (!ReadAgentHeader(path, a, error)) return false;
  if (!a.agent) {
    error = path + " is no update agent (nor a setup that writes one)";
    return false;
  }
  return true;
}

// The serial the INFO file already carries; false when it carries a malformed one.
bool CurrentSerial(const std::string& info, bool& present, int64_t& serial) {
  std::string text = Trim(IniGet(info, kInfoTrustSection, kInfoSerialKey));
  present = !text.empty();
  return !present || ParseInfoSerial(text, serial);
}
}  // namespace

std::string IniGet(const std::string& text, const std::string& section, const std::string& key) {
  std::vector<Line> lines = SplitLines(text);
  size_t first, last;
  if (!FindSection(lines, section, first, last)) return "";
  for (size_t i = first; i < last; ++i)
    if (IsKey(lines[i].text, key)) return Trim(lines[i].text.substr(lines[i].text.find('=') + 1));
  return "";
}

std::string IniSet(const std::string& text, const std::string& section, const std::string& key,
                   const std::string& value) {
  std::vector<Line> lines = SplitLines(text);
  std::string eol = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  size_t first, last;
  if (!FindSection(lines, section, first, last)) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    lines.push_back({"[" + section + "]", eol});
    lines.push_back({key + "=" + value, eol});
    return Join(lines);
  }
  bool done = false;
  for (size_t i = first; i < last;) {
    if (IsKey(lines[i].text, key)) {
      if (!done) {
        lines[i].text = key + "=" + value;
        if (lines[i].end.empty()) lines[i].end = eol;
        done = true;
      } else {
        // A second copy would contradict the one that is signed.
        lines.erase(lines.begin() + long(i));
        --last;
        continue;
      }
    }
    ++i;
  }
  if (!done) {
    size_t at = last;
    while (at > first && Trim(lines[at - 1].text).empty()) --at;
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = eol;
    lines.insert(lines.begin() + long(at), {key + "=" + value, eol});
  }
  return Join(lines);
}

bool ReadPublicKeyFile(const std::string& path, std::string& point, std::string& error) {
  bool ok;
  std::string text = ReadText(path, ok);
  if (!ok) {
    error = "cannot read the public key " + path;
    return false;
  }
  if (!ParsePublisherKey(text, point)) {
    error = path + ": not a public key (one line of base64 of a 64-byte P-256 point)";
    return false;
  }
  return true;
}

int KeygenCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("keygen needs a private-key file and a public-key file");
  const std::string &privPath = args[0], &pubPath = args[1];
  for (const std::string& p : args)
    if (Exists(p)) return Fail(p + " exists; a publisher key is never overwritten");
  std::string pem, point, error;
  if (!MakeKeyPair(pem, point, error)) return Fail("keygen: " + error);
  if (!WriteSecretFile(privPath, pem, error)) return Fail(error);
  if (!WriteReplacing(pubPath, Base64Encode(point) + "\n")) {
    std::remove(privPath.c_str());
    return Fail("cannot write " + pubPath);
  }
  std::printf("wrote %s (private, owner only)\nwrote %s: %s\n", privPath.c_str(), pubPath.c_str(),
              Base64Encode(point).c_str());
  return 0;
}

int PublishCommand(const std::vector<std::string>& args) {
  Options o;
  std::string problem;
  if (!ParseOptions(args, {"--key", "--info", "--update", "--inform", "--serial", "--expires", "--expires-in", "--agent"},
                    {}, o, problem))
    return Usage(problem);
  const std::string &keyPath = o.values[0], &infoPath = o.values[1], &update = o.values[2], &inform = o.values[3];
  const std::string &serialArg = o.values[4], &expiresArg = o.values[5], &expiresInArg = o.values[6];
  const std::string& agentPath = o.values[7];
  if (infoPath.empty()) return Usage("publish needs --info <INFO file>");
  if (!expiresArg.empty() && !expiresInArg.empty()) return Usage("give --expires or --expires-in, not both");
  int64_t serial = 0, expiresIn = 0, expiresDay = -1;
  if (!serialArg.empty() && (!AllDigits(serialArg) || !ParseInfoSerial(serialArg, serial) || serial == 0))
    return Usage("--serial needs a whole number above 0 (at most 18 digits), not \"" + serialArg + "\"");
  if (!expiresArg.empty() && !ParseInfoExpiry(expiresArg, expiresDay))
    return Usage("--expires needs a date YYYY-MM-DD, not \"" + expiresArg + "\"");
  if (!expiresInArg.empty() && (!AllDigits(expiresInArg) || expiresInArg.size() > 5 ||
                                (expiresIn = std::stoll(expiresInArg)) > 36500))
    return Usage("--expires-in needs a number of days from 0 to 36500, not \"" + expiresInArg + "\"");
  bool ok;
  std::string info = ReadText(infoPath, ok);
  if (!ok) return Fail("cannot read " + infoPath);
  std::string pem, why;
  if (!keyPath.empty()) {
    pem = ReadText(keyPath, ok);
    if (!ok) return Fail("cannot read the private key " + keyPath);
    if (!LooksLikePrivateKey(pem, why)) return Fail(keyPath + ": " + why);
  }

  // Serial and expiry: an agent refuses an INFO file with a lower serial
  // than one it took (a replayed old release) and one past its last day.
  bool haveSerial = false;
  int64_t current = 0;
  if (!CurrentSerial(info, haveSerial, current))
    return Fail(infoPath + ": [General] Serial=" + Trim(IniGet(info, kInfoTrustSection, kInfoSerialKey)) +
                " is not a number; correct or remove it");
  if (serialArg.empty()) {
    // Seconds since 1970 grow with every publish; one above the file's
    // serial when the clock is behind it or two publishes share a second.
    serial = int64_t(std::time(nullptr));
    if (haveSerial && serial <= current) serial = current + 1;
  } else if (haveSerial && serial <= current) {
    return Fail("--serial " + std::to_string(serial) + " is not above the INFO file's Serial=" +
                std::to_string(current) + ": agents that took serial " + std::to_string(current) +
                " would refuse the file as an older one");
  }
  int64_t today = TodayUtc();
  if (!expiresInArg.empty()) expiresDay = today + expiresIn;
  if (expiresDay >= 0 && expiresDay < today)
    return Fail("--expires " + expiresArg + " has passed (today is " + CivilText(today) +
                " UTC): agents would refuse the file at once");
  std::string oldExpires = Trim(IniGet(info, kInfoTrustSection, kInfoExpiresKey));
  if (expiresDay < 0 && !oldExpires.empty()) {
    int64_t day = 0;
    if (!ParseInfoExpiry(oldExpires, day))
      return Fail(infoPath + ": [General] Expires=" + oldExpires + " is not a date (YYYY-MM-DD); give --expires or "
                  "--expires-in");
    if (day < today)
      return Fail(infoPath + ": [General] Expires=" + oldExpires + " has passed; give --expires or --expires-in");
  }

  std::vector<std::string> refusals;
  AgentHeader agent;
  std::string error;
  if (!agentPath.empty()) {
    if (!ReadAgent(agentPath, agent, error)) return Fail("--agent: " + error);
    if (!SameText(ExtractFileName(infoPath), ExtractFileName(agent.infoFile)))
      refusals.push_back("the INFO file is " + ExtractFileName(infoPath) + ", but the agent fetches " +
                         ExtractFileName(agent.infoFile));
    if (KeyCount(agent.keyField) != 0 && pem.empty())
      refusals.push_back("the agent takes only signed INFO files: give --key <private-key file>");
    if (!update.empty())
      for (const std::string& r : UpdateRefusals(agent, update))
        refusals.push_back("update " + update + ": " + r + "; the agent would refuse it");
  }

  if (!update.empty() && !PublishFile(info, kUpdate, update, error)) return Fail(error);
  if (!inform.empty() && !PublishFile(info, kInform, inform, error)) return Fail(error);
  info = IniSet(info, kInfoTrustSection, kInfoSerialKey, std::to_string(serial));
  if (expiresDay >= 0) info = IniSet(info, kInfoTrustSection, kInfoExpiresKey, CivilText(expiresDay));
  // Sign before anything is written, so that a bad key leaves the old release.
  std::string signature, point;
  if (!pem.empty() && !SignWithKey(pem, info, signature, point, error)) return Fail(keyPath + ": " + error);
  if (!agentPath.empty() && !pem.empty() && KeyCount(agent.keyField) > 0) {
    std::vector<std::string> points;
    ParsePublisherKeys(agent.keyField, points);
    bool known = false;
    for (const std::string& p : points) known = known || p == point;
    if (!known) refusals.push_back(keyPath + " is not one of the agent's keys");
    AgentHeader pkg;
    std::string unread;
    if (known && !update.empty() && ReadAgentHeader(update, pkg, unread) &&
        !UpdateKeepsKeys(agent.keyField, pkg.keyField, point))
      refusals.push_back("update " + update +
                         ": update_public_key: not the key that signs this release; the agent would refuse it");
  }
  if (!refusals.empty()) {
    for (const std::string& r : refusals) std::fprintf(stderr, "packer: --agent %s: %s\n", agentPath.c_str(), r.c_str());
    return Fail("nothing written");
  }
  if (pem.empty())
    std::fprintf(stderr, "packer: warning: no --key: %s is not signed, and agents with a publisher key refuse it\n",
                 infoPath.c_str());
  if (!WriteReplacing(infoPath, info)) return Fail("cannot write " + infoPath);
  std::string expires = Trim(IniGet(info, kInfoTrustSection, kInfoExpiresKey));
  std::printf("serial %lld, expires %s\n", (long long)serial, expires.empty() ? "never" : expires.c_str());
  std::printf("wrote %s\n", infoPath.c_str());
  if (!pem.empty()) {
    std::string sigPath = SignatureFileName(infoPath);
    if (!WriteReplacing(sigPath, Base64Encode(signature) + "\n")) return Fail("cannot write " + sigPath);
    std::printf("wrote %s (key %s)\n", sigPath.c_str(), Base64Encode(point).c_str());
    for (const Published* p : {&kUpdate, &kInform})
      if (!Trim(IniGet(info, p->section, p->nameKey)).empty() && Trim(IniGet(info, p->section, p->hashKey)).empty())
        std::fprintf(stderr, "packer: warning: %s names a file without %s; agents with a key will refuse it\n",
                     p->nameKey, p->hashKey);
  }
  return 0;
}

namespace {
// The report of verify: one line per check, failures counted.
struct Checks {
  int failed = 0;
  void Good(const std::string& line) { std::printf("%s\n", line.c_str()); }
  void Bad(const std::string& line) {
    std::printf("%s\n", line.c_str());
    ++failed;
  }
  void Line(bool good, const std::string& line) { good ? Good(line) : Bad(line); }
};

void CheckSerialAndExpiry(const std::string& info, bool keyed, Checks& c) {
  std::string serialText = Trim(IniGet(info, kInfoTrustSection, kInfoSerialKey));
  int64_t serial = 0;
  if (serialText.empty())
    c.Line(!keyed, keyed ? "serial: missing ([General] Serial=); an agent that took a serial from this key refuses "
                           "the file (packer publish writes one)"
                         : "serial: none");
  else if (!ParseInfoSerial(serialText, serial))
    c.Bad("serial: \"" + serialText + "\" is malformed (decimal digits expected)");
  else
    c.Good("serial: " + std::to_string(serial));
  std::string expires = Trim(IniGet(info, kInfoTrustSection, kInfoExpiresKey));
  int64_t day = 0, today = TodayUtc();
  if (expires.empty())
    c.Good("expires: never (no [General] Expires=)");
  else if (!ParseInfoExpiry(expires, day))
    c.Bad("expires: \"" + expires + "\" is not a date (YYYY-MM-DD)");
  else if (day < today)
    c.Bad("expires: " + expires + " has passed (today is " + CivilText(today) + " UTC); agents refuse the file");
  else
    c.Good("expires: " + expires + " (" + std::to_string(day - today) + " days left)");
}

// The agent offers VersionNew to installations that are older and listed in
// ValidVersions (as plain text between commas); an entry that is not older
// can never be offered anything.
void CheckVersions(const std::string& info, Checks& c) {
  std::string vn = Trim(IniGet(info, "NewSetup", "VersionNew"));
  std::string valid = Trim(IniGet(info, "NewSetup", "ValidVersions"));
  if (vn.empty() && Trim(IniGet(info, "NewSetup", "NameOfUpdateFile")).empty()) return;
  int64_t v = 0;
  if (!AllDigits(vn) || vn.size() > 9 || (v = std::stoll(vn)) == 0) {
    c.Bad("version: VersionNew=\"" + vn + "\" is not a version number");
    return;
  }
  if (valid.empty()) {
    c.Good("version: VersionNew=" + vn + " (no ValidVersions: every older installation takes it)");
    return;
  }
  int before = c.failed;
  size_t start = 0;
  for (;;) {
    size_t comma = valid.find(',', start);
    std::string e = valid.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!AllDigits(e) || e.size() > 9)
      c.Bad("version: ValidVersions entry \"" + e + "\" is not a plain number; no installation matches it");
    else if (std::stoll(e) >= v)
      c.Bad("version: VersionNew=" + vn + " is not above ValidVersions entry " + e +
            "; an installation of that version is never offered the update");
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (c.failed == before) c.Good("version: VersionNew=" + vn + " is above every ValidVersions entry (" + valid + ")");
}

int64_t SizeOf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  long long size = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (f) std::fclose(f);
  return size;
}
}  // namespace

int VerifyCommand(const std::vector<std::string>& args) {
  Options o;
  std::string problem;
  if (!ParseOptions(args, {"--key", "--info", "--sig", "--agent", "--token"}, {"--allow-unsigned"}, o, problem))
    return Usage(problem);
  const std::string &keyPath = o.values[0], &infoPath = o.values[1], &agentPath = o.values[3];
  const std::string& tokenArg = o.values[4];
  bool allowUnsigned = o.flags[0];
  if (infoPath.empty()) return Usage("verify needs --info <INFO file>");
  if (!keyPath.empty() && !agentPath.empty()) return Usage("give --key or --agent, not both");
  if (!agentPath.empty() && !tokenArg.empty()) return Usage("--agent brings its own token; give --token with --key");
  bool tokenGiven = std::find(args.begin(), args.end(), "--token") != args.end();
  if (tokenGiven && tokenArg.empty()) return Usage("--token needs the product token");
  std::string sigPath = o.values[2].empty() ? SignatureFileName(infoPath) : o.values[2];
  bool ok;
  std::string info = ReadText(infoPath, ok);
  if (!ok) return Fail("cannot read " + infoPath);
  std::string keyField, point, error;
  AgentHeader agent;
  bool checkPackage = tokenGiven || !agentPath.empty();
  if (!agentPath.empty()) {
    if (!ReadAgent(agentPath, agent, error)) return Fail("--agent: " + error);
    keyField = agent.keyField;
  } else if (!keyPath.empty()) {
    if (!ReadPublicKeyFile(keyPath, point, error)) return Fail(error);
    keyField = Base64Encode(point);
  }
  if (keyField.empty() && !allowUnsigned) {
    if (!agentPath.empty())
      return Fail(agentPath + " carries no publisher key, so it takes unsigned INFO files; give --allow-unsigned to "
                  "check the release anyway");
    return Fail("verify needs the publisher's public key: --key <public-key file>, or --agent <agent.exe> for the "
                "keys in the agent; --allow-unsigned checks a release for agents without a key");
  }
  Checks c;
  if (keyField.empty()) {
    c.Good("signature: not signed (allowed)");
  } else {
    bool sigOk = false;
    std::string sigText = ReadText(sigPath, sigOk);
    int keyIndex = -1;
    InfoVerdict iv = CheckInfoSignature(keyField, info, sigOk, sigText, VerifyWithKey, &keyIndex);
    int keys = KeyCount(keyField);
    std::string which = iv == InfoVerdict::Valid && keys > 1
                            ? " (key " + std::to_string(keyIndex + 1) + " of " + std::to_string(keys) + ")"
                            : "";
    c.Line(InfoAccepted(iv), std::string("signature: ") + InfoVerdictText(iv) + which);
  }
  if (!agentPath.empty() && !SameText(ExtractFileName(infoPath), ExtractFileName(agent.infoFile)))
    c.Bad("INFO file: named " + ExtractFileName(infoPath) + ", but the agent fetches " +
          ExtractFileName(agent.infoFile));
  CheckSerialAndExpiry(info, !keyField.empty(), c);
  CheckVersions(info, c);
  for (const Published* p : {&kUpdate, &kInform}) {
    std::string name = ExtractFileName(Trim(IniGet(info, p->section, p->nameKey)));
    if (name.empty()) continue;
    std::string what = std::string(p->what) + " file " + name + ": ";
    std::string path = JoinPath(DirOf(infoPath), name);
    bool isUpdate = p == &kUpdate;
    if (!Exists(path)) {
      if (isUpdate && checkPackage)
        c.Bad(what + "not beside the INFO file, so its token and whether it is whole cannot be checked");
      else
        c.Good(what + "not beside the INFO file, not checked");
      continue;
    }
    std::string publishedSize = Trim(IniGet(info, p->section, p->sizeKey));
    std::string size = std::to_string(SizeOf(path));
    if (publishedSize.empty())
      c.Bad(what + "no " + p->sizeKey + " published; the agent's size test fails");
    else
      c.Line(publishedSize == size, what + "size " + size +
                                        (publishedSize == size ? " matches" : ", but " + std::string(p->sizeKey) +
                                                                                  "=" + publishedSize));
    std::string published = IniGet(info, p->section, p->hashKey), digest;
    bool hashed = HashNeeded(!keyField.empty(), published) && Sha256OfFile(path, digest, error);
    HashVerdict hv = CheckPublishedHash(!keyField.empty(), published, hashed, digest);
    c.Line(HashAccepted(hv), what + HashVerdictText(hv));
    if (!isUpdate || !checkPackage) continue;
    if (!agentPath.empty()) {
      std::vector<std::string> refusals = UpdateRefusals(agent, path);
      for (const std::string& r : refusals) c.Bad(what + r);
      if (refusals.empty()) c.Good(what + "a whole setup with the agent's token and header fields");
      continue;
    }
    std::vector<std::string> problems = PackageProblems(path);
    for (const std::string& r : problems) c.Bad(what + "not a whole setup: " + r);
    AgentHeader pkg;
    if (!ReadAgentHeader(path, pkg, error)) {
      if (problems.empty()) c.Bad(what + error);
    } else {
      c.Line(pkg.token == tokenArg, what + (pkg.token == tokenArg ? "token matches" : "token differs from --token"));
      // An agent compares the package's key field with its own, which holds this key.
      std::vector<std::string> points;
      bool carried = false;
      if (!point.empty() && ParsePublisherKeys(pkg.keyField, points))
        for (const std::string& q : points) carried = carried || q == point;
      if (!point.empty() && !carried)
        c.Bad(what + "update_public_key: the package does not carry the key of --key; an agent with it refuses "
                     "the package");
    }
  }
  if (c.failed == 0)
    std::printf("result: OK\n");
  else
    std::printf("result: FAILED (%d problem%s)\n", c.failed, c.failed == 1 ? "" : "s");
  return c.failed == 0 ? 0 : 1;
}
