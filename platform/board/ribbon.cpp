/*
 * Keeps the ink ribbon as three lengths, on the supply spool, on the take-up spool and loose
 * between them, and moves film among them. Reading the supply motor's position brings the ribbon
 * up to the moment, so queries do that before they look at spec_. With the head up Advance moves
 * film for the motors; with it down OnPaperFed moves it with the paper. Both work through helpers
 * that keep the sum of the three lengths and turn the shafts to match. The colour sensor and the
 * tag reader ask for their view through callbacks, installed while a ribbon is loaded. The rest
 * stores the ribbon as text and builds a matching ribbon and tag.
 */
#include "platform/board/ribbon.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <vector>

#include "platform/board/state_files.h"

namespace board {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLeadLines = 200.0;  // a built ribbon's sensor, before the next set

struct MediaRoll {
  std::array<double, 4> panel_lines;
  double core_mm;
  // A diameter like core_mm, not a length: BuildRibbon derives the film's thickness from the two.
  double full_mm;
  uint32_t full_sets;
  uint32_t prints_per_set;
  uint32_t type_code;
};

const MediaRoll& Roll(RibbonMedia media) {
  static const MediaRoll k6x8 = {kPanelLines6x8, 31.75, 63.0, 375, 2, 0x06080000};
  static const MediaRoll k5x7 = {kPanelLines6x8, 31.75, 63.0, 375, 2, 0x05070000};
  static const MediaRoll kReference = {{1476, 1476, 1476, 1500}, 20.0, 66.3, 900, 1, 0x06040000};
  switch (media) {
    case RibbonMedia::k5x7: return k5x7;
    case RibbonMedia::kReference: return kReference;
    default: return k6x8;
  }
}

// Packs four characters with the first in the lowest byte, so "QEV8" gives 0x38564551. The casts
// to uint8_t keep a negative char from spreading its sign over the other bytes.
uint32_t Word(const char (&text)[5]) {
  return static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8 | static_cast<uint8_t>(text[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

}  // namespace

Ribbon::Ribbon(DcMotors& motors, PaperPath& paper, Mechanics& mechanics, ColorSensor& sensor, RfidReader& rfid,
               std::string file)
    : motors_(motors), mechanics_(mechanics), sensor_(sensor), rfid_(rfid), file_(std::move(file)) {
  // This handler stays registered whether or not a ribbon is loaded, which is why OnPaperFed tests
  // loaded_ first.
  paper.OnFed([this](double from, double to) { OnPaperFed(from, to); });
  LoadFile();
}

// The hooks hold this object's address, so they must go before it does.
Ribbon::~Ribbon() { Unhook(); }

void Ribbon::Hook() {
  motors_.AttachLoad({kTakeUpMotor, kSupplyMotor}, this);
  sensor_.SetFilm([this] { return Film(); });
  rfid_.SetCouplingSource([this] { return TagCoupling(); });
}

void Ribbon::Unhook() {
  motors_.AttachLoad({}, nullptr);
  sensor_.SetFilm(nullptr);
  rfid_.SetCouplingSource(nullptr);
}

// The old ribbon is unhooked before spec_ changes and the new one hooked up last, when its
// diameters and supply shaft are set. The take-up shaft keeps its position; LoadFile sets that one
// itself.
void Ribbon::Load(const Spec& spec) {
  Unhook();
  spec_ = spec;
  ForgetDiameters();
  loaded_ = true;
  TurnTag(spec.supply_turn);
  Hook();
}

void Ribbon::Remove() {
  Unhook();
  loaded_ = false;
  spec_ = Spec();
  ForgetDiameters();
}

// Motion does not update spec_.supply_turn; the motor holds the shaft's true position, so the copy
// takes it from there.
Ribbon::Spec Ribbon::Now() {
  const double supply_turn = motors_.Position(kSupplyMotor);  // brings the ribbon up to the moment
  Spec now = spec_;
  now.supply_turn = supply_turn;
  return now;
}

void Ribbon::TurnTag(double counts) { motors_.SetPosition(kSupplyMotor, counts); }

// ---- geometry ----

double Ribbon::Diameter(double length_mm) const {
  // An exact comparison is enough, since a spool at rest asks with the very same length. Entries
  // forgotten hold NaN, which equals nothing.
  for (const KnownDiameter& known : diameters_) {
    if (known.length_mm == length_mm) return known.diameter;
  }
  const double t = spec_.thickness_mm;
  const double d = spec_.core_mm;
  double diameter = d;
  // An empty spool, or film of no thickness, has the core's diameter; the test also keeps the
  // division by 2t from dividing by zero.
  if (t > 0.0 && length_mm > 0.0) {
    // k((k + 1)t + d)pi = L:  t k^2 + (t + d) k - L / pi = 0
    const double a = t + d;
    // The positive root, in turns. A full 6x8 roll has 344,265 mm of film about 0.00676 mm thick
    // on a 31.75 mm core: k is about 2,313 and the diameter comes back as 63 mm.
    const double k = (std::sqrt(a * a + 4.0 * t * length_mm / kPi) - a) / (2.0 * t);
    diameter = d + 2.0 * k * t;
  }
  diameters_[1] = diameters_[0];
  diameters_[0] = KnownDiameter{length_mm, diameter};
  return diameter;
}

void Ribbon::ForgetDiameters() { diameters_.fill(KnownDiameter()); }

double Ribbon::SupplyDiameter() {
  motors_.Position(kSupplyMotor);
  return Diameter(spec_.supply_mm);
}

double Ribbon::TakeUpDiameter() {
  motors_.Position(kSupplyMotor);
  return Diameter(spec_.wound_mm);
}

// Shaft counts for a length at the spool's present diameter: a 918 mm set leaving a 63 mm spool
// takes about 4.64 turns, or 4,239 counts.
double Ribbon::Counts(double length_mm, double diameter) const { return length_mm / (kPi * diameter) * kCountsPerTurn; }

double Ribbon::SetLength() const {
  return std::accumulate(spec_.panel_lines.begin(), spec_.panel_lines.end(), 0.0) * kMmPerLine;
}

double Ribbon::SlackRoom() {
  // The limit is in shaft counts, so its length shrinks with the supply spool: about 43 mm at a
  // diameter of 63 mm, 22 mm at the bare core. Slack laid out earlier can exceed it, hence the
  // floor of zero.
  const double most = kMaxSlackCounts / kCountsPerTurn * kPi * Diameter(spec_.supply_mm);
  return std::max(0.0, most - spec_.slack_mm);
}

// ---- motion ----

double Ribbon::Factor(Spool spool) const {
  const double follows = spool == Spool::kTakeUp ? take_up_follows_ : 1.0;
  return follows * creep_[static_cast<int>(spool)];
}

void Ribbon::Wind(double from_slack, double from_supply) {
  // Both diameters are taken before the lengths change, so the whole step is turned at the
  // diameters it began with. Rewind and PayOut do the same.
  const double take_up = Diameter(spec_.wound_mm);
  const double supply = Diameter(spec_.supply_mm);
  spec_.slack_mm -= from_slack;
  spec_.supply_mm -= from_supply;
  spec_.wound_mm += from_slack + from_supply;
  motors_.MoveShaft(kTakeUpMotor, Counts(from_slack + from_supply, take_up));
  // The supply shaft turns just for film that leaves its spool; taking up slack does not move it.
  motors_.MoveShaft(kSupplyMotor, -Counts(from_supply, supply));
}

void Ribbon::Rewind(double into_slack, double from_take_up) {
  const double take_up = Diameter(spec_.wound_mm);
  const double supply = Diameter(spec_.supply_mm);
  // into_slack is loose film taken up by the supply, so the slack falls by it.
  spec_.slack_mm -= into_slack;
  spec_.wound_mm -= from_take_up;
  spec_.supply_mm += into_slack + from_take_up;
  motors_.MoveShaft(kTakeUpMotor, -Counts(from_take_up, take_up));
  motors_.MoveShaft(kSupplyMotor, Counts(into_slack + from_take_up, supply));
}

// Both spools give film to the slack and both shafts turn down. The caller keeps the sum within
// SlackRoom.
void Ribbon::PayOut(double from_take_up, double from_supply) {
  const double take_up = Diameter(spec_.wound_mm);
  const double supply = Diameter(spec_.supply_mm);
  spec_.wound_mm -= from_take_up;
  spec_.supply_mm -= from_supply;
  spec_.slack_mm += from_take_up + from_supply;
  motors_.MoveShaft(kTakeUpMotor, -Counts(from_take_up, take_up));
  motors_.MoveShaft(kSupplyMotor, -Counts(from_supply, supply));
}

void Ribbon::Advance(double seconds) {
  if (mechanics_.HeadDown()) return;  // pinched: only the paper moves it
  using Drive = DcMotors::Drive;
  const Drive take_up = motors_.drive(kTakeUpMotor);
  const Drive supply = motors_.drive(kSupplyMotor);
  // Ribbon length each spool's motor would move in the time.
  auto run = [&](int motor, Spool spool, double diameter) {
    // A seized or slipping spool is modelled by scaling its motor's run, so a creep of 0 gives a
    // run of 0.
    const double counts = motors_.Speed(motor) * motors_.DutyFraction(motor) * seconds * Factor(spool);
    return counts / kCountsPerTurn * kPi * diameter;
  };
  const double take_up_run = run(kTakeUpMotor, Spool::kTakeUp, Diameter(spec_.wound_mm));
  const double supply_run = run(kSupplyMotor, Spool::kSupply, Diameter(spec_.supply_mm));

  // A take-up driven forward at too low a duty falls through and moves no film, though the supply
  // may still pay out below.
  if (take_up == Drive::kForward && motors_.DutyPercent(kTakeUpMotor) >= kWindingDuty && supply != Drive::kForward) {
    const double slack = std::min(take_up_run, spec_.slack_mm);
    // The share of the run left once the slack is gone; the test avoids 0 / 0. With a run of 10 mm
    // and 4 mm slack it is 0.6, so 6 mm is pulled from a free supply, and none from one seized at
    // creep 0.
    const double left = take_up_run > 0.0 ? (take_up_run - slack) / take_up_run : 0.0;
    const double pulled = std::min(take_up_run * left * creep_[static_cast<int>(Spool::kSupply)], spec_.supply_mm);
    Wind(slack, pulled);
    return;
  }
  if (supply == Drive::kForward) {
    const double slack = std::min(supply_run, spec_.slack_mm);
    const double left = supply_run > 0.0 ? (supply_run - slack) / supply_run : 0.0;
    // The take-up's gearing does not turn back by itself: a spool that grips
    // its shaft lets go of the ribbon only as fast as its motor pays out.
    double from_take_up = supply_run * left * creep_[static_cast<int>(Spool::kTakeUp)];
    // With a run of 10 mm and 3 mm slack, 7 mm is wanted from the take-up. If that reverses by 5
    // mm, 5 come; if it is braked, none do and just the slack is taken up. A slipping take-up
    // skips this limit and gives up film whatever its motor does.
    if (take_up_follows_ >= 1.0) from_take_up = take_up == Drive::kReverse ? std::min(from_take_up, take_up_run) : 0.0;
    Rewind(slack, std::min(from_take_up, spec_.wound_mm));
    return;
  }
  const double from_take_up = take_up == Drive::kReverse ? std::min({take_up_run, spec_.wound_mm, SlackRoom()}) : 0.0;
  // The take-up is served first and the supply gets the room that remains, so together they cannot
  // overfill the slack.
  const double room = SlackRoom() - from_take_up;
  const double from_supply = supply == Drive::kReverse ? std::min({supply_run, spec_.supply_mm, room}) : 0.0;
  if (from_take_up > 0.0 || from_supply > 0.0) PayOut(from_take_up, from_supply);
}

void Ribbon::OnPaperFed(double from, double to) {
  if (!loaded_) return;
  motors_.Position(kSupplyMotor);  // the motors' part up to now
  if (!mechanics_.HeadDown()) return;
  const double ribbon = (from - to) * kMmPerLine;  // the paper going back winds the ribbon on
  if (ribbon > 0.0) {
    // Pinched film goes straight from spool to spool, so the slack stays as it is, and neither
    // creep nor slip applies. The move ends where the giving spool is empty.
    Wind(0.0, std::min(ribbon, spec_.supply_mm));
  } else {
    Rewind(0.0, std::min(-ribbon, spec_.wound_mm));
  }
}

// ---- what the sensor and the reader see ----

Ribbon::Panel Ribbon::PanelUnderSensor(double* lines_into) {
  motors_.Position(kSupplyMotor);
  // Sets are laid out from the end of the last whole one, the trailer
  // beyond it the start of another; the sensor sees the ribbon that far from
  // the end.
  const double set = SetLength();
  const double from_end = spec_.supply_mm + spec_.slack_mm;
  // A freshly built ribbon has its whole sets, the trailer and 200 lines to go. The trailer
  // cancels out and fmod, which keeps the sign, leaves -200 lines; adding a set of 10,843 gives
  // 10,643, which is 2,623 lines into the O panel.
  double into_set = std::fmod(spec_.trailer_mm - from_end, set);
  if (into_set < 0.0) into_set += set;
  into_set /= kMmPerLine;
  // Stops at the fourth panel whatever is left over, so the index stays in range.
  int panel = 0;
  while (panel < 3 && into_set >= spec_.panel_lines[panel]) into_set -= spec_.panel_lines[panel++];
  if (lines_into != nullptr) *lines_into = into_set;
  return static_cast<Panel>(panel);
}

bool Ribbon::UsedUp() {
  motors_.Position(kSupplyMotor);
  // The trailer counts here, unlike in WholeSetsLeft. On a built 6x8 ribbon this turns true some
  // 1,159 lines into the last whole set, when WholeSetsLeft already gives 0.
  return spec_.supply_mm + spec_.slack_mm < SetLength();
}

uint32_t Ribbon::WholeSetsLeft() {
  motors_.Position(kSupplyMotor);
  const double sets = (spec_.supply_mm + spec_.slack_mm - spec_.trailer_mm) / SetLength();
  // The cast drops the set already begun. In the trailer the quotient is negative, which must not
  // reach the unsigned cast.
  return sets > 0.0 ? static_cast<uint32_t>(sets) : 0;
}

uint8_t Ribbon::Film() {
  if (marks_missing_) return ColorSensor::kClear;
  return dyes_[PanelUnderSensor()];
}

RfidReader::Coupling Ribbon::TagCoupling() {
  // Winding turns the supply shaft down, so its position may be negative; the distance to a whole
  // turn is the same either way.
  const double turn = std::fmod(std::fabs(motors_.Position(kSupplyMotor)), kCountsPerTurn);
  // The distance to the nearer whole turn: at 880 counts it is about 34, full coupling; at 800
  // about 114, the edge; at 450 none.
  const double off = std::min(turn, kCountsPerTurn - turn);
  if (off <= kTagFull) return RfidReader::Coupling::kFull;
  return off <= kTagWindow ? RfidReader::Coupling::kEdge : RfidReader::Coupling::kNone;
}

// ---- faults ----

void Ribbon::Seize(Spool spool, double creep) {
  // Motion up to now must still run at the old creep, so it is settled before the new one is set.
  motors_.Position(kSupplyMotor);
  creep_[static_cast<int>(spool)] = creep;
}

void Ribbon::Free(Spool spool) { Seize(spool, 1.0); }

void Ribbon::EndAfter(double lines) {
  motors_.Position(kSupplyMotor);
  const double supply = std::max(0.0, lines * kMmPerLine - spec_.slack_mm);
  // The trailer shrinks by the length cut off, even below zero. PanelUnderSensor uses the trailer
  // less the film to go, which thus stays the same, and so does the panel under the sensor.
  spec_.trailer_mm -= spec_.supply_mm - supply;
  spec_.supply_mm = supply;
  ForgetDiameters();
}

// ---- persistence: "none", or one line per quantity ----

std::string Ribbon::StateText() const {
  // Seized spools, slip, missing marks and other dyes are not written, so they do not survive a
  // restart. A line added here needs its key and the line count changed in LoadFile.
  if (!loaded_) return "none\n";
  std::ostringstream out;
  out << "panels";
  for (double lines : spec_.panel_lines) out << " " << StateNumber(lines);
  out << "\ncore " << StateNumber(spec_.core_mm) << "\nthickness " << StateNumber(spec_.thickness_mm) << "\nsupply "
      << StateNumber(spec_.supply_mm) << "\nwound " << StateNumber(spec_.wound_mm) << "\nslack "
      << StateNumber(spec_.slack_mm) << "\nspools " << StateNumber(motors_.LastPosition(kTakeUpMotor)) << " "
      << StateNumber(motors_.LastPosition(kSupplyMotor)) << "\ntrailer " << StateNumber(spec_.trailer_mm) << "\n";
  return out.str();
}

void Ribbon::Persist() {
  if (file_.empty()) return;
  std::string text = PaddedStateText(StateText());
  if (text == saved_) return;
  WriteStateFile(file_, std::vector<uint8_t>(text.begin(), text.end()));
  // Set after the write, so that a write that throws is tried again at the next call.
  saved_ = std::move(text);
}

void Ribbon::LoadFile() {
  if (file_.empty()) return;
  std::string stored;
  if (!ReadStateText(file_, &stored)) return;  // a new printer: no ribbon
  std::istringstream in(stored);
  Spec spec;
  double take_up_turn = 0.0;
  uint32_t fields = 0;
  bool none = false;
  // Also makes a second trailer line fall through to the refusal below.
  bool trailer = false;  // a file written before ribbons had one holds none
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::string key;
    values >> key;
    bool ok = true;
    if (key == "none") {
      none = true;
    } else if (key == "panels") {
      for (double& lines : spec.panel_lines) ok = ok && static_cast<bool>(values >> lines);
    } else if (key == "core") {
      ok = static_cast<bool>(values >> spec.core_mm);
    } else if (key == "thickness") {
      ok = static_cast<bool>(values >> spec.thickness_mm);
    } else if (key == "supply") {
      ok = static_cast<bool>(values >> spec.supply_mm);
    } else if (key == "wound") {
      ok = static_cast<bool>(values >> spec.wound_mm);
    } else if (key == "slack") {
      ok = static_cast<bool>(values >> spec.slack_mm);
    } else if (key == "spools") {
      ok = static_cast<bool>(values >> take_up_turn >> spec.supply_turn);
    } else if (key == "trailer" && !trailer) {
      ok = static_cast<bool>(values >> spec.trailer_mm);
      trailer = true;
    } else {
      ok = false;
    }
    std::string rest;
    // Refuses unknown keys, blank lines, missing numbers and text after the last value.
    if (!ok || values >> rest) RefuseStateFile(file_, "bad line \"" + line + "\"");
    ++fields;
  }
  if (none) {
    if (fields != 1) RefuseStateFile(file_, "\"none\" with a ribbon");
    saved_ = stored;
    return;
  }
  if (fields != (trailer ? 8u : 7u))
    RefuseStateFile(file_, "not a ribbon file (it needs its seven lines, and a trailer at most)");
  // Load sets the supply shaft from the spec but not the take-up, so that one is set here.
  motors_.SetPosition(kTakeUpMotor, take_up_turn);
  Load(spec);
  saved_ = stored;
}

// ---- the fixture builder ----

RibbonLoad BuildRibbon(const RibbonOrder& order) {
  const MediaRoll& roll = Roll(order.media);
  const double set_mm = std::accumulate(roll.panel_lines.begin(), roll.panel_lines.end(), 0.0) * Ribbon::kMmPerLine;
  // Rounds up to whole sets: 5 prints at two a set need 3, and with the set-up's own the ribbon
  // gets 4.
  const uint32_t counted = (order.prints_left + roll.prints_per_set - 1) / roll.prints_per_set;
  const uint32_t sets = counted + 1;  // and the one its first set-up takes
  RibbonLoad load;
  Ribbon::Spec& spec = load.ribbon;
  spec.panel_lines = roll.panel_lines;
  spec.core_mm = roll.core_mm;
  // The full roll's sets fill the core up to the full diameter.
  const double full_mm = roll.full_sets * set_mm;
  // Solves the winding formula for t, with k = (D - d) / 2t put in: t = (D² - d²) / (4(L / pi - (D
  // - d) / 2)). Here roll.full_mm is the diameter D and the local full_mm the length L.
  spec.thickness_mm = (roll.full_mm * roll.full_mm - roll.core_mm * roll.core_mm) /
                      (4.0 * (full_mm / kPi - (roll.full_mm - roll.core_mm) / 2.0));
  spec.trailer_mm = kRibbonTrailerLines * Ribbon::kMmPerLine;
  spec.supply_mm = sets * set_mm + kLeadLines * Ribbon::kMmPerLine + spec.trailer_mm;
  // The counts are unsigned, so the test keeps the difference from wrapping: 750 prints make 376
  // sets against a full roll's 375, and the take-up then holds just its leader.
  spec.wound_mm = Ribbon::kTakeUpLeaderMm + (sets < roll.full_sets ? (roll.full_sets - sets) * set_mm : 0.0);

  RfTag& tag = load.tag;
  tag = RfTag::WithSerial(order.tag_serial);
  tag.SetWord(0, Word("QEV8"));
  tag.SetWord(2, order.type_code != 0 ? order.type_code : roll.type_code);
  for (uint32_t block = 3; block <= 5; ++block) tag.SetWord(block, order.prints_left);
  for (uint32_t block = 6; block <= 20; ++block) tag.SetWord(block, 0x4D440000u | block);  // "MD" and the block
  // Must follow the loop, which has filled block 11 as well.
  tag.SetWord(11, order.tone_curve - 1);
  tag.SetWord(27, 0x4D440000u | 27);
  return load;
}

}  // namespace board
