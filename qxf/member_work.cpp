#include "qxf/member_work.h"

#include <vector>

namespace briskout::qxf {

void WalkArchives(Session& session, MemberSelection& selection, MemberWork& work) {
  const std::vector<std::string>& archives = session.options.archives;
  std::vector<SalvagedArchive> salvage;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    if (!work.BeforeArchive(i)) continue;
    ArchiveWalk walk(session, archives[i]);
    if (!walk.Open()) continue;
    Progress progress(session, walk.ArchiveSize(), work.BarShown());
    walk.SetProgress(&progress);
    work.ArchiveOpened(walk, progress);
    SalvagedArchive salvaged(walk.Path(), session.options.json);
    walk.OnBreak([&salvaged](const archive::ChainBreak& broken) { salvaged.AddBreak(broken); });
    while (walk.Next()) {
      if (!work.Wants(walk, selection)) continue;
      work.Member(walk, salvaged);
      progress.Update(walk.Reader().DataOffset());
    }
    progress.Finish();
    walk.SetProgress(nullptr);
    work.ArchiveDone(walk);
    if (walk.Salvaging()) {
      salvaged.foundByChain = walk.FoundByChain();
      salvaged.foundByScanning = walk.FoundByScanning();
      salvage.push_back(std::move(salvaged));
    }
  }
  ReportUnmatched(session, selection);
  if (session.options.salvage) PrintSalvage(session, salvage);
}

}  // namespace briskout::qxf
