/*
 * Derives the level of the position, paper and lock sensors from motor shaft positions, the paper
 * path and the lock states, and turns motor and stepper motion into cut and carried paper. A
 * sensor read passes from SensorRegister or Reading to Level, where a fault can replace the truth,
 * and on to Truth, which asks the motors or the paper path. The lock pins work the other way
 * round: DriveLocks pushes their levels and schedules itself again while a switch flickers or
 * bounces. The constructor sets travels, speeds and default positions, loads the saved state over
 * them, and only then connects the cut callback and the sensor inputs.
 */
#include "platform/board/mechanics.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/board/state_files.h"

namespace board {
namespace {

constexpr double kSlitPinchUnitsPerMs = 1.0;
constexpr double kCamCountsPerMs = 1.0;
constexpr double kCutterUnitsPerMs = 4.0;
constexpr double kCutterSensorReach = 0.02;  // of the travel, from each end

constexpr uint16_t kCamLeftBit = 1u << 0;
constexpr uint16_t kCamRightBit = 1u << 1;
constexpr uint16_t kCutterRightBit = 1u << 2;
constexpr uint16_t kCutterLeftBit = 1u << 3;
constexpr uint16_t kSlitterLeftHomeBit = 1u << 8;
constexpr uint16_t kSlitterRightHomeBit = 1u << 9;
constexpr uint16_t kSlitPinchUpBit = 1u << 10;
constexpr uint16_t kSlitPinchDownBit = 1u << 11;
// The same bit number as kCutterLeftBit, but in the status register rather than the sensor
// register.
constexpr uint16_t kFpgaFaultBit = 1u << 3;

// Pins are numbered bank * 16 + bit, so these two are 31 and 39.
constexpr int kFrontLockLeftPin = 1 * 16 + 15;
constexpr int kFrontLockRightPin = 2 * 16 + 7;

struct Span {
  double from, to;  // [from, to)
};
// The two levels alone do not tell the cam's position: at x = 120, 300 and 500 the left sensor is
// on and the right one off. The ends are half-open, so at x = 400 the left sensor is already off.
constexpr Span kCamLeftSpans[] = {{60, 400}, {430, 700}};
constexpr Span kCamRightSpans[] = {{70, 100}, {155, 240}, {330, 450}};

template <size_t N>
bool Within(const Span (&spans)[N], double x) {
  for (const Span& s : spans) {
    if (s.from <= x && x < s.to) return true;
  }
  return false;
}

}  // namespace

// Any model other than 5310 gets the slitters and the slit pinch.
Mechanics::Mechanics(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, Msp430& msp430, DcMotors& motors, Steppers& steppers,
                     PaperPath& paper, int model, std::string file)
    : cpu_(cpu),
      fpga_(fpga),
      gpio_(gpio),
      motors_(motors),
      paper_(paper),
      slitters_(model != 5310),
      file_(std::move(file)) {
  std::vector<Part> parts = {Part::kCam, Part::kCutter};
  if (slitters_) parts.insert(parts.end(), {Part::kSlitterLeft, Part::kSlitterRight, Part::kSlitPinch});
  for (Part part : parts) {
    const Binding b = Bind(part);
    // Travel limits are given in shaft terms, low end first: the cam, raised by reverse, gets -720
    // to 0, while the slit pinch gets 0 to 200.
    motors_.SetTravel(b.motor, b.sign < 0 ? -b.travel : 0.0, b.sign < 0 ? 0.0 : b.travel);
    SetPosition(part, 0.0);
  }
  SetSpeed(Part::kCam, kCamCountsPerMs);
  SetSpeed(Part::kCutter, kCutterUnitsPerMs);
  SetPosition(Part::kCam, kCamRest);
  if (slitters_) {
    SetSpeed(Part::kSlitterLeft, kSlitterCountsPerMs);
    SetSpeed(Part::kSlitterRight, kSlitterCountsPerMs);
    SetSpeed(Part::kSlitPinch, kSlitPinchUnitsPerMs);
    motors_.SetCoast(kSlitterLeftMotor, kSlitterCoast);
    motors_.SetCoast(kSlitterRightMotor, kSlitterCoast);
    SetContactGap(kDefaultContactGap);
    steppers.OnSlitterStep([this](int32_t quarters) { OnSlitterStep(quarters); });
    // The closed slit pinch holds a web that reaches it while the feed
    // roller's pinch is open (the cam at home).
    paper_.HeldWhile([this] {
      return SlitPinchDown() && Position(Part::kCam) < kCamPinchCloses && paper_.LeadingEdge() > kSlitterInLine;
    });
  }
  // Comes after the defaults so that saved values replace them, and before the cut callback is
  // registered, so that placing the carriage at a saved x of 800 cannot count as crossing the
  // middle.
  Load();

  // The blade crossing the middle cuts whatever paper lies at the cut line;
  // the carriage is brought up to the moment before the paper moves or is
  // looked at, so the cut lands where the paper stood.
  motors_.OnMove(kCutterMotor, [this](double from, double to) {
    // In shaft terms, hence -500. Comparing both ends with the same strict test cuts once per
    // crossing in either direction: a move from -400 to -500 does not cut, and the following one
    // from -500 to -600 does.
    const double middle = -kCutterTravel / 2;
    if ((from < middle) != (to < middle)) paper_.Cut(kCutLine);
  });
  paper_.OnBeforeFeed([this] { motors_.Position(kCutterMotor); });

  uint16_t driven = kCamLeftBit | kCamRightBit | kCutterRightBit | kCutterLeftBit;
  if (slitters_) driven |= kSlitterLeftHomeBit | kSlitterRightHomeBit | kSlitPinchUpBit | kSlitPinchDownBit;
  fpga_.SetInputSource(Fpga::kSensors, driven, [this] { return SensorRegister(); });
  msp430.SetAnalogSource(Msp430::kPaperEnd, [this] { return Reading(Sensor::kPaperEnd); });
  msp430.SetAnalogSource(Msp430::kPrintPosi, [this] { return Reading(Sensor::kPrintPosi); });
  if (slitters_) {
    msp430.SetAnalogSource(Msp430::kSlitterIn, [this] { return Reading(Sensor::kSlitterIn); });
    msp430.SetAnalogSource(Msp430::kSlitterOut, [this] { return Reading(Sensor::kSlitterOut); });
  }
  gpio_.SetInput(kPhotoSensorLedPin, true);  // the LED pulls its pin up
  // Follows Load so that the pins start from the saved lock states.
  DriveLocks();
}

// Ties a part to its motor, travel and direction. The sign is 1 or -1, so multiplying by it
// converts both ways: cam x = 30 is shaft position -30, and shaft position -30 is x = 30.
Mechanics::Binding Mechanics::Bind(Part part) {
  switch (part) {
    case Part::kCam: return Binding{kCamMotor, kCamTravel, -1.0};
    case Part::kCutter: return Binding{kCutterMotor, kCutterTravel, -1.0};
    case Part::kSlitterLeft: return Binding{kSlitterLeftMotor, kSlitterTravel, -1.0};
    case Part::kSlitterRight: return Binding{kSlitterRightMotor, kSlitterTravel, -1.0};
    default: return Binding{kSlitPinchMotor, kSlitPinchTravel, 1.0};
  }
}

void Mechanics::Resync() {
  gpio_.SetInput(kPhotoSensorLedPin, true);
  DriveLocks();
}

// ---- parts: x is the shaft position, negated where reverse raises x ----

double Mechanics::Position(Part part) {
  // Asking the motor brings it up to the present moment, which can carry out a pending cut.
  // LastPosition is the variant for saving, which leaves the motor where it was last brought up
  // to.
  const Binding b = Bind(part);
  return b.sign * motors_.Position(b.motor);
}
void Mechanics::SetPosition(Part part, double x) {
  const Binding b = Bind(part);
  motors_.SetPosition(b.motor, b.sign * x);
}
void Mechanics::Block(Part part, bool blocked) { motors_.Block(Bind(part).motor, blocked); }
void Mechanics::BlockAt(Part part, double x) {
  const Binding b = Bind(part);
  motors_.BlockAt(b.motor, b.sign * x);
}
// The motors take travel per second: 4.8 counts per ms become 4800.
void Mechanics::SetSpeed(Part part, double per_ms) { motors_.SetSpeed(Bind(part).motor, per_ms * 1000.0); }

// The carriages' x add up to at most the rail less the gap, in counts.
void Mechanics::SetContactGap(double dots) {
  // Both shafts run negative, so an upper limit on the sum of the x values becomes a lower limit
  // on the sum of the shaft positions. The default gap of 300 dots gives -(1844 - 300) * 2.4 =
  // -3705.6 counts.
  motors_.SetMeeting(kSlitterLeftMotor, kSlitterRightMotor, -(kRailDots - dots) * kSlitterCountsPerDot);
}

// A step moves paper only while the slit pinch is down. Forward steps also add to the trim tray,
// one strip for each blade out of its home: a step worth one line adds two lines when both blades
// are out. Backward steps carry the paper but add no strip.
void Mechanics::OnSlitterStep(int32_t quarters) {
  if (!SlitPinchDown()) return;
  // Asked before Carry moves the paper; afterwards the tail may have left the line, and the strip
  // slit by this step would go uncounted.
  if (quarters > 0 && paper_.PaperAt(kSlitterInLine)) {
    const double lines = quarters / (PaperPath::kQuartersPerStep * paper_.PulsesPerLine());
    for (Part blade : {Part::kSlitterLeft, Part::kSlitterRight}) {
      if (Position(blade) > kSlitterHomeReach) trim_tray_lines_ += lines;
    }
  }
  paper_.Carry(kSlitterInLine, quarters);
}

bool Mechanics::SlitPinchDown() { return Position(Part::kSlitPinch) >= kSlitPinchTravel - kSlitPinchSensorReach; }

// ---- sensors ----

bool Mechanics::Truth(Sensor sensor) {
  // Sensors that follow a part or a lock are answered here. The paper sensors fall through to the
  // second switch, because the cutter must be brought up first: a cut that is due can change what
  // lies at their lines.
  switch (sensor) {
    case Sensor::kCamLeft: return Within(kCamLeftSpans, Position(Part::kCam));
    case Sensor::kCamRight: return Within(kCamRightSpans, Position(Part::kCam));
    // With a travel of 1000, the left sensor is on up to 20 and the right one from 980.
    case Sensor::kCutterLeft: return Position(Part::kCutter) <= kCutterTravel * kCutterSensorReach;
    case Sensor::kCutterRight: return Position(Part::kCutter) >= kCutterTravel * (1 - kCutterSensorReach);
    case Sensor::kFrontLockLeft: return LockSwitch(0, left_closed_);
    case Sensor::kFrontLockRight: return LockSwitch(1, right_closed_);
    case Sensor::kSlitterLeftHome: return Position(Part::kSlitterLeft) <= kSlitterHomeReach;
    case Sensor::kSlitterRightHome: return Position(Part::kSlitterRight) <= kSlitterHomeReach;
    case Sensor::kSlitPinchUp: return Position(Part::kSlitPinch) <= kSlitPinchSensorReach;
    case Sensor::kSlitPinchDown: return SlitPinchDown();
    default: break;
  }
  motors_.Position(kCutterMotor);  // a cut made by now has happened
  switch (sensor) {
    case Sensor::kPaperEnd: return paper_.PaperAt(kPaperEndLine);
    case Sensor::kPrintPosi: return paper_.PaperAt(kPrintPosiLine);
    case Sensor::kSlitterIn: return paper_.PaperAt(kSlitterInLine);
    default: return paper_.PaperAt(kSlitterOutLine);
  }
}

// A fault hides the truth completely. Flicker follows the absolute clock, so sensors with that
// fault change together: on from 0 to 10 ms, off from 10 to 20 ms, and on again at 25 ms.
bool Mechanics::Level(Sensor sensor) {
  switch (faults_[static_cast<int>(sensor)]) {
    case Fault::kStuckOff: return false;
    case Fault::kStuckOn: return true;
    case Fault::kFlicker: return (cpu_.Now() / kFlickerHalfPeriod) % 2 == 0;
    default: return Truth(sensor);
  }
}

void Mechanics::SetFault(Sensor sensor, Fault fault) {
  faults_[static_cast<int>(sensor)] = fault;
  // The lock pins hold the level last driven, so a changed fault must be pushed to them. The other
  // sensors work out their level when they are read.
  if (sensor == Sensor::kFrontLockLeft || sensor == Sensor::kFrontLockRight) DriveLocks();
}

uint16_t Mechanics::SensorRegister() {
  ++sensor_reads_;
  uint16_t bits = 0;
  if (Level(Sensor::kCamLeft)) bits |= kCamLeftBit;
  if (Level(Sensor::kCamRight)) bits |= kCamRightBit;
  if (Level(Sensor::kCutterRight)) bits |= kCutterRightBit;
  if (Level(Sensor::kCutterLeft)) bits |= kCutterLeftBit;
  // Without slitters their motors were given no travel or position here, so their parts are not
  // asked.
  if (!slitters_) return bits;
  if (Level(Sensor::kSlitterLeftHome)) bits |= kSlitterLeftHomeBit;
  if (Level(Sensor::kSlitterRightHome)) bits |= kSlitterRightHomeBit;
  if (Level(Sensor::kSlitPinchUp)) bits |= kSlitPinchUpBit;
  if (Level(Sensor::kSlitPinchDown)) bits |= kSlitPinchDownBit;
  return bits;
}

bool Mechanics::PhotoSensorLedLit() { return !gpio_.Level(kPhotoSensorLedPin); }

// The LED is checked first, so in the dark even a sensor stuck on reads 80. An empty value of 0
// marks a clean window, whatever the covered value is; dirt of 300 and 400 reads 300 without paper
// and 400 over it.
uint16_t Mechanics::Reading(Sensor sensor) {
  if (!PhotoSensorLedLit()) return kNoPaperReading;
  const Dirt& dirt = dirt_[static_cast<int>(sensor)];
  if (dirt.empty == 0) return Level(sensor) ? kPaperReading : kNoPaperReading;
  return Level(sensor) ? dirt.covered : dirt.empty;
}

// ---- covers and the FPGA ----

void Mechanics::SetLocks(bool left_closed, bool right_closed) {
  const vcpu::Nanos until = cpu_.Now() + bounce_;
  // Only a lock that changes starts to bounce, so repeating the same state does not prolong the
  // chatter. With no bounce set, the end time is the present and the switch counts as settled at
  // once.
  if (left_closed != left_closed_) bounce_until_[0] = until;
  if (right_closed != right_closed_) bounce_until_[1] = until;
  left_closed_ = left_closed;
  right_closed_ = right_closed;
  DriveLocks();
}

// The chatter follows the absolute clock, so the first level after a change may be the old or the
// new one. A lock that closes at 10 ms with a 20 ms bounce shows open until 14 ms, closed until
// 21, open until 28, then closed, and is settled from 30.
bool Mechanics::LockSwitch(int lock, bool closed) {
  const vcpu::Nanos now = cpu_.Now();
  if (now >= bounce_until_[lock]) return closed;
  return (now / kBounceHalfPeriod) % 2 == 0 ? closed : !closed;
}

void Mechanics::DriveLocks() {
  // Setting a lock, setting a lock fault and resetting the board all lead here as well as the
  // event itself. Cancelling first keeps one event pending at most; otherwise each call would
  // start another chain.
  cpu_.Cancel(lock_flicker_);
  gpio_.SetInput(kFrontLockLeftPin, !Level(Sensor::kFrontLockLeft));
  gpio_.SetInput(kFrontLockRightPin, !Level(Sensor::kFrontLockRight));
  const vcpu::Nanos now = cpu_.Now();
  vcpu::Nanos next = 0;
  if (faults_[static_cast<int>(Sensor::kFrontLockLeft)] == Fault::kFlicker ||
      faults_[static_cast<int>(Sensor::kFrontLockRight)] == Fault::kFlicker) {
    // The next multiple of the half period lies strictly after now, even when now is itself a
    // multiple, so the event cannot repeat at the same instant. At 25 ms it is 30 ms.
    next = (now / kFlickerHalfPeriod + 1) * kFlickerHalfPeriod;
  }
  for (vcpu::Nanos until : bounce_until_) {
    if (now >= until) continue;
    // Capped at the end of the bounce so that the settled level is driven too: at 21 ms, with the
    // bounce ending at 25, the next edge is 25 and not 28.
    const vcpu::Nanos edge = std::min((now / kBounceHalfPeriod + 1) * kBounceHalfPeriod, until);
    if (next == 0 || edge < next) next = edge;
  }
  if (next != 0) {
    lock_flicker_ = cpu_.Schedule(next, [this] {
      // This event has fired, so its id is dropped before DriveLocks would cancel it.
      lock_flicker_ = vcpu::EventId();
      DriveLocks();
    });
  }
}

void Mechanics::SetFpgaFault(bool fault) { fpga_.SetInputs(Fpga::kStatus, kFpgaFaultBit, fault ? kFpgaFaultBit : 0); }

// ---- persistence: one line per part, the paper's web and pieces, the locks ----

namespace {

// These keys are the file format, shared by StateText and Load. Renaming one makes Load refuse
// files that hold the old name.
struct PartKey {
  const char* key;
  Mechanics::Part part;
  bool slitter;  // the model 5360 only
};
constexpr PartKey kPartKeys[] = {
    {"cam", Mechanics::Part::kCam, false},
    {"cutter", Mechanics::Part::kCutter, false},
    {"slitter-left", Mechanics::Part::kSlitterLeft, true},
    {"slitter-right", Mechanics::Part::kSlitterRight, true},
    {"slit-pinch", Mechanics::Part::kSlitPinch, true},
};

}  // namespace

double Mechanics::LastPosition(Part part) const {
  const Binding b = Bind(part);
  return b.sign * motors_.LastPosition(b.motor);
}

std::string Mechanics::StateText() const {
  std::ostringstream out;
  for (const PartKey& k : kPartKeys) {
    if (!k.slitter || slitters_) out << k.key << " " << StateNumber(LastPosition(k.part)) << "\n";
  }
  out << "paper-edge " << StateNumber(paper_.LeadingEdge()) << "\n";
  out << "paper-web " << StateNumber(paper_.WebLength()) << "\n";
  for (const PaperPath::Piece& p : paper_.Pieces())
    out << "piece " << StateNumber(p.tail) << " " << StateNumber(p.head) << "\n";
  if (slitters_) out << "trim-tray " << StateNumber(trim_tray_lines_) << "\n";
  // The lock states are written as 0 or 1, the two values Load accepts for them. This line stays
  // last because Load takes its presence as proof that the file is whole.
  out << "locks " << left_closed_ << " " << right_closed_ << "\n";
  return out.str();
}

void Mechanics::Persist() {
  if (file_.empty()) return;
  std::string text = PaddedStateText(StateText());
  if (text == saved_) return;
  WriteStateFile(file_, std::vector<uint8_t>(text.begin(), text.end()));
  // Updated after the write has succeeded, so that a failed write is tried again on the next call.
  saved_ = std::move(text);
}

// Applies each line as it is read and refuses the file at an unknown key, an unreadable value or a
// surplus field. Where a part's key is repeated the last value stands, while each piece line adds
// a piece.
void Mechanics::Load() {
  if (file_.empty()) return;
  std::string text;
  if (!ReadStateText(file_, &text)) return;  // a new printer
  std::istringstream in(text);
  std::vector<PaperPath::Piece> pieces;
  std::set<std::string> keys;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    keys.insert(key);
    bool ok = true;
    const PartKey* part = nullptr;
    for (const PartKey& k : kPartKeys) {
      if (key == k.key) part = &k;
    }
    if (part != nullptr || key == "paper-edge" || key == "paper-web") {
      double value = 0.0;
      ok = static_cast<bool>(fields >> value);
      // The other model may have used the directory: a board without
      // slitters has nothing to put their lines on.
      if (part != nullptr && (!part->slitter || slitters_)) SetPosition(part->part, value);
      if (key == "paper-edge") paper_.SetLeadingEdge(value);
      if (key == "paper-web") paper_.SetWebLength(value);
    } else if (key == "piece") {
      PaperPath::Piece p{};
      ok = static_cast<bool>(fields >> p.tail >> p.head);
      pieces.push_back(p);
    } else if (key == "trim-tray") {
      ok = static_cast<bool>(fields >> trim_tray_lines_);
    } else if (key == "locks") {
      ok = static_cast<bool>(fields >> left_closed_ >> right_closed_);
    } else {
      ok = false;
    }
    std::string rest;
    if (!ok || fields >> rest) RefuseStateFile(file_, "bad line \"" + line + "\"");
  }
  // A file cut short at a line's end lacks its last lines ("locks" is the
  // last one written).
  for (const char* key : {"cam", "cutter", "paper-edge", "paper-web", "locks"}) {
    if (keys.count(key) == 0) RefuseStateFile(file_, std::string("cut short: no \"") + key + "\" line");
  }
  saved_ = std::move(text);
  paper_.SetPieces(std::move(pieces));
}

}  // namespace board
