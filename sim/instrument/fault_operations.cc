// The one table of the calls a scenario's fault can name: the scenario
// reader takes these names and no others, its messages name them from here,
// and the manual page's list of operations is held to this table
// (tests/sim/scenario_page_test.sh reads its rows).
#include "scenario.h"

namespace sim
{

namespace
{

// The 488.2 calls go by the names that trace them: a call made through
// another (DevClear through DevClearList) counts as that one, and its row
// names it beside that one's.
constexpr FaultOperation operations[] = {
    { "ibask" },
    { "ibbna" },
    { "ibcac" },
    { "ibclr" },
    { "ibcmd", "ibcmda" },
    { "ibconfig" },
    { "ibdev" },
    { "ibdma" },
    { "ibeos" },
    { "ibeot" },
    { "ibevent" },
    { "ibfind" },
    { "ibgts" },
    { "ibist" },
    { "iblines" },
    { "ibln" },
    { "ibloc" },
    { "ibonl" },
    { "ibpad" },
    { "ibpct" },
    { "ibppc" },
    { "ibrd" },
    { "ibrda" },
    { "ibrdf" },
    { "ibrpp" },
    { "ibrsc" },
    { "ibrsp" },
    { "ibrsv" },
    { "ibrsv2" },
    { "ibsad" },
    { "ibsic", "SendIFC" },
    { "ibspb" },
    { "ibsre" },
    { "ibstop" },
    { "ibtmo" },
    { "ibtrg" },
    { "ibwait" },
    { "ibwrt", nullptr, true },
    { "ibwrta" },
    { "ibwrtf" },
    { "AllSPoll", "AllSpoll" },
    { "DevClearList", "DevClear" },
    { "EnableLocal" },
    { "EnableRemote" },
    { "FindLstn" },
    { "FindRQS" },
    { "PassControl" },
    { "PPoll" },
    { "PPollConfig" },
    { "PPollUnconfig" },
    { "RcvRespMsg" },
    { "ReadStatusByte" },
    { "Receive" },
    { "ReceiveSetup" },
    { "ResetSys" },
    { "SendCmds" },
    { "SendDataBytes" },
    { "SendLLO" },
    { "SendList", "Send" },
    { "SendSetup" },
    { "SetRWLS" },
    { "TestSRQ" },
    { "TestSys" },
    { "TriggerList", "Trigger" },
    { "WaitSRQ" },
};

} // namespace

std::span<const FaultOperation> fault_operations() { return operations; }

const FaultOperation *fault_operation(const std::string &name)
{
    for (const FaultOperation &op : operations)
        if (name == op.name)
            return &op;
    return nullptr;
}

} // namespace sim
