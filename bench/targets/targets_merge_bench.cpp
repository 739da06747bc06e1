// The cost of the merges a pass makes at the tables' capacities: 3072 new
// domains into an empty table, the same 3072 when half are known, 4096 new
// subnets; and the packing of a full set of configuration slots. Prints the
// best of five runs in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config_packet.h"
#include "product.h"
#include "target_tables.h"

using namespace beaconet;

namespace {

template <typename F>
double BestMilliseconds(F work) {
  double best = 1e30;
  for (int r = 0; r < 5; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
    best = std::min(best, ms.count());
  }
  return best;
}

}  // namespace

int main() {
  BuildCrcTable();
  std::vector<DomainTarget> found(kMaxDomainTargets);
  for (size_t i = 0; i < found.size(); ++i) {
    std::snprintf(found[i].Name, sizeof found[i].Name, "DOMAIN-%05zu", i);
    found[i].Enabled = 1;
  }
  std::vector<DomainTarget> table(kMaxDomainTargets);
  size_t count = 0;
  const double fresh = BestMilliseconds([&] {
    count = MergeDomains(table.data(), 0, table.size(), found.data(), found.size(), nullptr, nullptr);
  });
  // Half of them known already: every candidate is compared with the table.
  std::vector<DomainTarget> half(found.begin(), found.begin() + long(found.size() / 2));
  const double again = BestMilliseconds([&] {
    std::vector<DomainTarget> t(kMaxDomainTargets);
    const size_t known = MergeDomains(t.data(), 0, t.size(), half.data(), half.size(), nullptr, nullptr);
    MergeDomains(t.data(), known, t.size(), found.data(), found.size(), nullptr, nullptr);
  });

  std::vector<IpNetTarget> nets(kMaxIpNetTargets), netTable(kMaxIpNetTargets);
  for (size_t i = 0; i < nets.size(); ++i) {
    nets[i].Net = uint32_t(0x0A000000u + (i << 8));
    nets[i].Mask = 0x00FFFFFFu;
  }
  const double subnets = BestMilliseconds(
      [&] { MergeIpNets(netTable.data(), 0, netTable.size(), nets.data(), nets.size(), nullptr); });

  std::vector<ConfigSlot> slots;
  for (uint32_t p = 1; p <= 64; ++p)
    for (uint32_t n = 1; n <= 8; ++n) {
      ConfigSlot s;
      s.productCode = p;
      s.slotNumber = n;
      s.data.assign(n == 8 ? 100 : 450, uint8_t(p + n));
      slots.push_back(s);
    }
  HeaderFields header;
  header.command = CmdConfigInfo;
  header.senderName = "BENCH";
  size_t packets = 0;
  const double packing = BestMilliseconds([&] { packets = PackConfigList(header, slots).size(); });

  std::printf("merge %zu new domains: %.2f ms\n", count, fresh);
  std::printf("merge %zu domains, half of them known: %.2f ms\n", found.size(), again);
  std::printf("merge %zu new subnets: %.2f ms\n", nets.size(), subnets);
  std::printf("pack %zu slots into %zu packets: %.2f ms\n", slots.size(), packets, packing);
  return count == kMaxDomainTargets ? 0 : 1;
}
