// A drag's frame as the flipbook asks for it, on the page's thread or in a worker: the controls and
// the names of its pictures ({ sheet, controls, backPicture, under, downsample }).

/// The options of `render` for `job`, with its pictures taken from `pictures` by name.
export function jobOptions(job, pictures) {
  const controls = { ...job.controls };
  if (job.backPicture) controls['back-page'] = pictures.back;
  const options = { controls, downsample: job.downsample };
  if (job.under) options.under = pictures[job.under];
  return options;
}
