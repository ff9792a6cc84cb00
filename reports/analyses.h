// The analyses of the Extras menu over the records the list shows (after the
// display filters): the charges by tariff period, the charges by extension,
// and the instructions for a balancing entry. They read the raw Amount of
// the records (hundredths), not the recomputed charges, and change nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace reports {

// The six tariff periods by the hour in which a call ended: 1 for 2-4 h,
// 2 for 5-8, 3 for 9-11, 4 for 12-17, 5 for 18-20, 6 for 21-1; 0 for an
// hour above 23.
int TariffBand(uint8_t hour);

struct TariffSums {
  uint64_t total = 0;    // hundredths of every shown record
  uint64_t band[7] = {}; // band[1..6]: hundredths of the shown calls of kind 'G' and 'M'
};
TariffSums SumTariffBands();

// Amount sums of the shown records per analysed extension: SubscriberTable
// slots 5-99 with Known set, in index order, sums of 0 included.
struct SubscriberSum {
  uint8_t slot;
  uint64_t cents;
};
std::vector<SubscriberSum> SumBySubscriber();

// "Verteilung Gebühren auf Tarifzeiten:": the bands with amounts and shares
// until a key, or hint [18] when the shown records carry no charge.
void ShowTariffDistribution();

// "Aufteilung auf Teilnehmer:": one line per analysed extension until a key;
// more lines than the screen holds are shown a page at a time (a key shows
// the next page). Without any: "Keine Einträge mit Gebühren gefunden".
void ShowSubscriberTotals();

// "Ausgleichsbuchung einfügen": how to make the PBX report an extension's
// charge sum. "pbx_confirmed": a COM port is configured and the PBX answers;
// without it hint [17] is shown instead. Returns whether the instructions were
// shown (the Extras menu then closes).
bool ShowBalancingHelp(bool pbx_confirmed);

}  // namespace reports
