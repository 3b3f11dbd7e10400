#include "numtext/writer.h"

#include "numtext/text_block.h"

Writer::Writer(WriterUse how) : use(how) {}

Writer::~Writer()
{
    // In this order: the pool's workers read texts and blocks; the lines
    // filled ahead are the helpers' work.
    pool.reset();
    drop_lines_ahead(*this);
    blocks.reset();
    helpers.reset();
}
