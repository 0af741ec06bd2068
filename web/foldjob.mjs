// A drag's frame as the flipbook asks for it, on the page's thread or in a worker: the controls and
// the names of its pictures ({ sheet, controls, backPicture, under, downsample, gpu }).

/// The options of `render` for `job`, with its pictures taken from `pictures` by name.
export function jobOptions(job, pictures) {
  const controls = { ...job.controls };
  if (job.backPicture) controls['back-page'] = pictures[job.backPicture];
  const options = { controls, downsample: job.downsample };
  if (job.gpu) options.gpu = true;
  if (job.under) options.under = pictures[job.under];
  return options;
}

/// A draft's pictures, reduced by `factor` once for the whole drag (the module's own reduction: a
/// turn's first frame at that downsample, which is the layer as the effect would be handed it), so
/// that a frame while the pointer moves renders small pictures rather than reducing large ones.
/// Named as the full ones with "Draft" after.
export function draftPictures(lw, pictures, factor) {
  const drafts = {};
  for (const name of ['sheet', 'back', 'reveal']) {
    const p = pictures[name];
    if (p) drafts[`${name}Draft`] = lw.turn(p, null, 0, { downsample: factor });
  }
  return drafts;
}

/// The job of a draft at `factor` on the reduced pictures: the fold point and the radius in their
/// pixels, rendered as they are.
export function draftJob(job, factor, radius) {
  const [x, y] = job.controls['fold-position'];
  return {
    ...job,
    sheet: `${job.sheet}Draft`,
    backPicture: job.backPicture && `${job.backPicture}Draft`,
    under: job.under && `${job.under}Draft`,
    controls: { ...job.controls, 'fold-position': [x / factor, y / factor], 'fold-radius': radius / factor },
    downsample: 1,
  };
}
