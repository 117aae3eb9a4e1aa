// Port: the line printer's stop, part of stopping every actuator; the print
// path owns the line printer (firmware/print/line_print.cpp).
#pragma once

// Stops the line printer: its counters, the strobe and the head output off.
void StopLinePrinter();
