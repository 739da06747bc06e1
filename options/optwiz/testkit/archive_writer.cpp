/*
 * Builds test archives in memory and writes them to disk. WriteArchive packs each file with
 * PackData, puts an entry header before the data and splits the data over volumes when a volume
 * size is given. WriteVolumes then stores each volume under its own name.
 */
#include "archive_writer.h"

#include <stdio.h>

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include "archive_crc.h"
#include "lzh_encoder.h"

namespace NArchiveTest {

// A method other than the two tested here returns the data unpacked.
std::vector<uint8_t> PackData(const std::vector<uint8_t>& data, uint32_t method) {
  if (method == NArchive::kMethodLzh) return LzhEncode(data);
  if (method == NArchive::kMethodDeflate) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
      throw std::runtime_error("compress2");
    // compress2 has replaced the upper bound in size with the real length.
    out.resize(size);
    return out;
  }
  return data;
}

// A volumeSize of 0 means one unlimited volume; any other value must exceed the volume header, or
// no volume has room for data.
std::vector<Volume> WriteArchive(const std::vector<ArchiveFile>& files, const std::string& firstName,
                                 size_t volumeSize) {
  std::vector<Volume> volumes(1);
  volumes[0].name = firstName;
  auto startVolume = [&](Volume& v) {
    uint8_t raw[NArchive::kVolumeHeaderSize];
    NArchive::SerializeVolumeHeader({}, raw);
    v.bytes.assign(raw, raw + sizeof(raw));
  };
  startVolume(volumes[0]);
  for (const ArchiveFile& f : files) {
    // An override replaces only the stored bytes; original size and checksum still come from
    // f.data.
    std::vector<uint8_t> packed = f.packedOverride ? *f.packedOverride : PackData(f.data, f.method);
    NArchive::MultiFileEntryHeader h;
    h.modificationTime = f.modificationTime;
    NArchive::SetHeaderText(h.name, sizeof(h.name), f.name.c_str());
    h.originalSize = static_cast<uint32_t>(f.data.size());
    h.packedSize = static_cast<uint32_t>(packed.size());
    h.checksum = f.checksum ? NArchive::CArchiveCrc::Compute(f.data.data(), f.data.size()) : 0;
    h.method = f.method;
    h.destinationId = f.destinationId;
    h.attributes = f.attributes;
    NArchive::SetHeaderText(h.keywords, sizeof(h.keywords), f.keywords.c_str());
    size_t headerEnd = volumes.back().bytes.size() + NArchive::kEntryHeaderSize;
    // With volumeSize 1000 and headerEnd 900, 100 packed bytes fit and 101 continue. The max keeps
    // an empty file from being marked when its header alone passes the limit.
    h.continues = volumeSize != 0 && headerEnd + packed.size() > std::max(volumeSize, headerEnd) ? 1 : 0;
    uint8_t raw[NArchive::kEntryHeaderSize];
    NArchive::SerializeEntryHeader(h, raw);
    volumes.back().bytes.insert(volumes.back().bytes.end(), raw, raw + sizeof(raw));
    size_t at = 0;
    while (at < packed.size()) {
      Volume& v = volumes.back();
      size_t room = packed.size() - at;
      if (volumeSize != 0) {
        room = v.bytes.size() < volumeSize ? std::min(room, volumeSize - v.bytes.size()) : 0;
        if (room == 0) {
          Volume next;
          next.name = NArchive::NextVolumeName(v.name);
          startVolume(next);
          volumes.push_back(next);
          // The push may move the volumes and leave v dangling, so the loop starts over and takes
          // the new last one.
          continue;
        }
      }
      v.bytes.insert(v.bytes.end(), packed.begin() + at, packed.begin() + at + room);
      at += room;
    }
  }
  return volumes;
}

void WriteVolumes(const std::vector<Volume>& volumes, const std::string& folder) {
  for (const Volume& v : volumes) {
    std::string path = folder + "/" + v.name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    size_t n = fwrite(v.bytes.data(), 1, v.bytes.size(), f);
    // Closed before the count is checked, so the throw leaves no open file.
    fclose(f);
    if (n != v.bytes.size()) throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace NArchiveTest
