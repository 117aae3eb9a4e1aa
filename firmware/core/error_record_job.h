// Port: the job's and the media's fields of an error record, which the
// print path fills in (firmware/print/error_record_job.cpp): it knows the
// job, its page and the loaded media.
#pragma once

struct SErrorRecord;

// The job's prints, the print condition, the ribbon tag, the rolls, the
// print size and the head page's options.
void FillErrorRecordJob(SErrorRecord* record);
