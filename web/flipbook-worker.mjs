// A worker of the flipbook: a module of its own that renders a drag's frames. It is given the drag's
// pictures once ({ type: 'pictures' }, and reduces them for drafts when asked), then fold points ({ type: 'render', job }), and answers each
// with the module's frame (its bytes handed over, not copied) or the module's message.
import { draftPictures, jobOptions } from './foldjob.mjs';
import createLeafwright from './leafwright.mjs';

const module = createLeafwright();
let pictures = {};

onmessage = async ({ data: message }) => {
  const lw = await module;
  if (message.type === 'pictures') {
    pictures = message.pictures;
    if (message.drafts) Object.assign(pictures, draftPictures(lw, pictures, message.drafts));
    postMessage({ type: 'pictures', set: message.set });
    return;
  }
  const { job, seq } = message;
  try {
    const frame = lw.render(pictures[job.sheet], jobOptions(job, pictures));
    postMessage({ type: 'frame', seq, frame }, [frame.data.buffer]);
  } catch (e) {
    postMessage({ type: 'frame', seq, error: e.message });
  }
};
